// Sound files of three kinds a game plays (WAVE, Ogg Vorbis and MP3), each cut by one byte, cut in
// half, replaced by random bytes and with four flipped bits: the sound layer refuses every one (the
// media layer's load fails and its log says why), while the whole file loads. (A MIDI file goes to
// the MIDI player unless it has no header or no track holding an event: SoundManagerTest.) The
// sample data of WAVE and the audio of an MP3 frame carry no check of their own, so their four bits
// flip in the fields that hold the file together: the WAVE data chunk's size and an MP3 frame's bit
// rate; an Ogg page's checksum covers all of it, so its bits flip in the middle. (A
// cut that falls exactly at the end of an MP3 frame or an Ogg page that ends its stream leaves a
// shorter file that is whole: the halves here fall inside one.)
#include "unit/FileDamage.h"
#include "unit/LogCapture.h"
#include "unit/SoundFakeCodec.h"
#include "unit/SoundSystemTestUtil.h"
#include "unit/SoundTestUtil.h"

#include "MdHandle.h"
#include "MdSoundConvertPlatformInternal.h"
#include "MdSoundFileCheck.h"
#include "MdSoundLoad.h"
#include "WaveWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace file_DamagedSoundFilesTest {

using namespace soundtest;
using namespace filedamage;

namespace {

struct Format {
    const char *name;
    Bytes whole;
    // Where four flipped bits land: the byte whose low or high four bits flip.
    std::function<size_t(const Bytes &)> flipAt;
    uint8_t flipMask;
    // Loads the file: true when the sound layer takes it.
    std::function<bool(const Bytes &)> load;
};

class DamagedSoundFiles : public SoundSystemTest {
protected:
    void SetUp() override {
        StartSound();
        savedAcm_ = g_SoundAcm;
        g_SoundAcm = &kFakeAcm;  // the codec manager that decodes MP3 here
        g_codec = FakeCodec{};
    }
    void TearDown() override {
        g_SoundAcm = savedAcm_;
        SoundSystemTest::TearDown();
    }

private:
    const SOUND_ACM_FUNCS *savedAcm_ = nullptr;
};

bool LoadThroughTheLayer(const Bytes &file) {
    const int handle = LoadSoundHandleFromMemImage(file.data(), int64_t(file.size()), 1, -1);
    if (handle == -1) return false;
    DeleteTypedHandle(handle);
    return true;
}

// The first MP3 frame that starts at or after the middle of the file, found by walking the frames
// from the first: the third byte of its header holds the bit rate.
size_t Mp3FrameNearTheMiddle(const Bytes &b) {
    size_t at = size_t(Mp3Id3v2TagLength(b.data(), b.size()));
    MP3_FRAME_INFO info;
    while (at + 4 <= b.size() && ParseMp3FrameHeader(b.data() + at, &info) == 0 && info.frameBytes > 0) {
        if (at >= b.size() / 2) return at + 2;
        at += size_t(info.frameBytes);
    }
    return 0;
}

std::vector<Format> Formats() {
    std::vector<Format> formats;
    zvtools::WaveFileSpec spec;
    spec.channels = 1;
    spec.sampleRate = 22050;
    spec.bitsPerSample = 16;
    formats.push_back({"WAVE",
                       zvtools::BuildWaveFile(spec, zvtools::EncodeWaveSamples(zvtools::MakeTestSignal(1, 22050, 22050, 3), 1, 16)),
                       [](const Bytes &) { return size_t(43); }, 0xF0, LoadThroughTheLayer});
    Bytes ogg, mp3;
    if (!LoadSoundData("vorbis-mono.ogg", &ogg) || !LoadSoundData("mp3-stereo44.mp3", &mp3)) return {};
    formats.push_back({"Ogg Vorbis", ogg, [](const Bytes &b) { return b.size() / 2; }, 0x0F, LoadThroughTheLayer});
    formats.push_back({"MP3", mp3, Mp3FrameNearTheMiddle, 0xF0, LoadThroughTheLayer});
    return formats;
}

}  // namespace

TEST_F(DamagedSoundFiles, EveryDamageOfEveryKindIsRefusedAndTheWholeFileLoads) {
    const std::vector<Format> formats = Formats();
    ASSERT_EQ(formats.size(), 3u);
    ASSERT_NE(Mp3FrameNearTheMiddle(formats[2].whole), 0u);
    for (const Format &format : formats) {
        SCOPED_TRACE(format.name);
        EXPECT_TRUE(format.load(format.whole)) << "the whole file";
        for (Damage damage : kEveryDamage) {
            if (damage == Damage::kMissing) continue;  // the engine's reading of the file, not the layer's
            SCOPED_TRACE(DamageName(damage));
            LogCapture log;
            const bool loaded = format.load(Damaged(format.whole, damage, format.flipAt(format.whole), format.flipMask));
            EXPECT_FALSE(loaded);
            if (loaded) continue;
            // The layer's log says why: the damage it found, or that no decoder took the bytes.
            EXPECT_TRUE(log.Contains("音声ファイルが壊れています: ") || log.Contains("音声ファイルのＰＣＭへの変換に失敗しました"))
                << log.Bytes();
        }
    }
}

// The check names what it found; a file of a kind it does not know is left to the decoders.
TEST(SoundFileCheck, NamesTheDamageAndLeavesOtherKindsToTheDecoders) {
    zvtools::WaveFileSpec spec;
    spec.channels = 2;
    spec.sampleRate = 8000;
    spec.bitsPerSample = 16;
    Bytes wave = zvtools::BuildWaveFile(spec, zvtools::EncodeWaveSamples(zvtools::MakeTestSignal(2, 801, 8000, 1), 1, 16));
    const char *reason = nullptr;
    EXPECT_EQ(CheckSoundFileImage(wave.data(), wave.size(), &reason), SOUND_FILE_WHOLE);
    Bytes cut(wave.begin(), wave.end() - 2);
    EXPECT_EQ(CheckSoundFileImage(cut.data(), cut.size(), &reason), SOUND_FILE_DAMAGED);
    EXPECT_STREQ(reason, "its data chunk runs past the end of the file");
    // A stream of unknown length states the data size 0xFFFFFFFF: it runs to the end.
    for (size_t i = 40; i < 44; ++i) cut[i] = 0xFF;
    EXPECT_EQ(CheckSoundFileImage(cut.data(), cut.size(), &reason), SOUND_FILE_WHOLE);
    const Bytes other = {'f', 'L', 'a', 'C', 0, 0, 0, 34, 1, 2, 3};
    EXPECT_EQ(CheckSoundFileImage(other.data(), other.size(), &reason), SOUND_FILE_WHOLE);
}

}  // namespace file_DamagedSoundFilesTest
