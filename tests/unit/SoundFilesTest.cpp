// Sound files as games ship them (tests/unit/SoundFileCases.h), each loaded the way the game loads
// an effect (decoded whole into memory) and music (a stream from the file image) and played on the
// capture back end to its end: a file whose framing is irregular (joined, cut, followed by a tag
// or zero bytes, a chunk without its pad byte, a page that fails its checksum) plays what its
// decoder gets from it, to that length; a file from which no audio decodes, or whose format no
// output can play, is refused, and its load fails as the game reports it. A MIDI file goes to the
// MIDI player unless it has no header chunk or no track holding an event, and the player reads
// its whole length (the stand-in's reading); the sound layer itself takes no MIDI file (an effect
// named by a text). MP3 decodes through the system's codec manager: under Wine each file plays, and
// of MP3s of two rates joined, the tones tell which part; natively, where the tests' codec stands in
// for it, the length the frame scan finds is checked.
#include "unit/LogCapture.h"
#include "unit/SoundFakeCodec.h"
#include "unit/SoundFileCases.h"
#include "unit/SoundSystemTestUtil.h"
#include "unit/SoundTestUtil.h"
#include "SoundCapture.h"
#include "windows/midistandin/SmfLength.h"

#include "MdHandle.h"
#include "MdSoundConvertPlatformInternal.h"
#include "MdSoundFileCheck.h"
#include "MdSoundLoad.h"
#include "MdSoundPlay.h"
#include "MdSoundStream.h"
#include "WaveWriter.h"
#include "sound/MidiFileCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace file_SoundFilesTest {

using namespace soundtest;
using soundcases::Kind;
using soundcases::SoundFileCase;

namespace {

class SoundFiles : public SoundSystemTest {
protected:
    void SetUp() override {
        StartSound();
        savedAcm_ = g_SoundAcm;
#ifdef _WIN32
        systemCodec_ = LoadAcmFunctions() == 0 && g_SoundAcm != nullptr;
#endif
        if (!systemCodec_) {
            g_SoundAcm = &kFakeAcm;  // the codec manager that decodes MP3 here
            g_codec = FakeCodec{};
        }
    }
    void TearDown() override {
        if (!systemCodec_) g_SoundAcm = savedAcm_;
#ifdef _WIN32
        else if (!savedAcm_) FreeAcmFunctions();  // as the test found it
#endif
        SoundSystemTest::TearDown();
    }
    bool systemCodec_ = false;

private:
    const SOUND_ACM_FUNCS *savedAcm_ = nullptr;
};

// The load of a game's effect (kind 0, decoded whole) or music (kind 2, a stream from the image).
int Load(const soundcases::Bytes &file, int dataKind) {
    SOUND_LOAD_PARAMS b;
    InitSoundLoadParams(&b);
    b.dataKind = dataKind;
    b.ignoreLoopPositions = 1;
    return LoadSoundMemImageIntoHandle(&b, 1, -1, file.data(), int64_t(file.size()), 3, -1, 0, 0);
}

// A frame sounds above this level (the silence of 8-bit data is 127, just below 128, which the
// mixer makes -257).
constexpr int kSounding = 300;
// The frames the last sounding one may lie before the end: a tone near a zero crossing.
constexpr int64_t kQuietEnd = 16;

// Plays the handle once to its end, in 10-ms turns with a stream refill after each as the sound
// thread does (at most a minute of frames); the frames up to the last one that sounds, and the
// left channel of every frame in *left.
int64_t PlayedFrames(int handle, std::vector<int16_t> *left) {
    if (PlaySoundHandle(handle, SOUND_PLAY_BACKGROUND, 1) != 0) return -1;
    int64_t frames = 0, lastSounding = 0;
    for (int turn = 0; turn < 6000 && IsSoundHandlePlaying(handle) == 1; ++turn) {
        const std::vector<uint8_t> piece = zvtools::CaptureSoundFrames(441);
        for (size_t i = 0; i + 4 <= piece.size(); i += 4, ++frames) {
            const int16_t l = int16_t(piece[i] | piece[i + 1] << 8), r = int16_t(piece[i + 2] | piece[i + 3] << 8);
            if (std::abs(l) > kSounding || std::abs(r) > kSounding) lastSounding = frames + 1;
            left->push_back(l);
        }
        ProcessStreamSounds();
    }
    return lastSounding;
}

// The time, in seconds, in which the tone of `hz` (a multiple of 50 Hz) sounds with an amplitude
// of at least a tenth of full scale, in windows of 20 ms at the rate of the capture.
double ToneSeconds(const std::vector<int16_t> &samples, int hz) {
    const int rate = zvtools::SoundCaptureFormat().rate;
    const size_t window = size_t(rate / 50);
    size_t sounding = 0;
    for (size_t at = 0; at + window <= samples.size(); at += window) {
        double re = 0, im = 0;
        for (size_t i = 0; i < window; ++i) {
            const double phase = 2 * 3.14159265358979323846 * hz * double(i) / rate;
            re += samples[at + i] * std::cos(phase);
            im -= samples[at + i] * std::sin(phase);
        }
        if (2 * std::sqrt(re * re + im * im) / double(window) / 32768 >= 0.1) ++sounding;
    }
    return double(sounding) / 50;
}

}  // namespace

TEST_F(SoundFiles, EachPlaysWhatDecodesAndOnlyAFileWithoutAudioIsRefused) {
    std::string error;
    const std::vector<SoundFileCase> cases = soundcases::BuildSoundFileCases(ZV_SOUND_DATA_DIR, &error);
    ASSERT_FALSE(cases.empty()) << error;
    for (const SoundFileCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.kind == Kind::kMidi) {
            EXPECT_EQ(IsPlayableMidiFile(c.bytes.data(), c.bytes.size()), c.playable) << "handed to the MIDI player";
            if (c.playable) {
                const int64_t ms = smf::LengthMilliseconds(c.bytes.data(), c.bytes.size());
                EXPECT_GE(ms, c.minLength);
                EXPECT_LE(ms, c.maxLength);
            }
            EXPECT_EQ(Load(c.bytes, 0), -1) << "the sound layer decodes no MIDI file";
            continue;
        }
        for (const int dataKind : {0, 2}) {
            SCOPED_TRACE(dataKind == 0 ? "as an effect" : "as music");
            LogCapture log;
            const int handle = Load(c.bytes, dataKind);
            if (!c.playable) {
                EXPECT_EQ(handle, -1);
                EXPECT_TRUE(log.Contains("音声ファイルのＰＣＭへの変換に失敗しました") ||
                            log.Contains("音声データのオープンに失敗しました"))
                    << log.Bytes();
                if (handle != -1) DeleteTypedHandle(handle);
                continue;
            }
            if (handle == -1) {
                ADD_FAILURE() << "refused: " << log.Bytes();
                continue;
            }
            if (c.kind == Kind::kMp3 && !systemCodec_) {
                // The stand-in codec gives a sample a byte: the length is the frame scan's.
                MemoryConverter converter(c.bytes);
                ASSERT_TRUE(converter.Opened());
                const int64_t frames = GetConvertedSize(converter.get()) / converter->outFormat.blockAlign;
                EXPECT_GE(frames, c.minLength);
                EXPECT_LE(frames, c.maxLength);
            } else {
                // The device's frames (at the capture's rate) as frames at the file's rate.
                std::vector<int16_t> left;
                const int64_t played = PlayedFrames(handle, &left) * int64_t(c.rate) / zvtools::SoundCaptureFormat().rate;
                EXPECT_GE(played, c.minLength - kQuietEnd);
                EXPECT_LE(played, c.maxLength);
                if (c.toneHz) {
                    // What sounds is the part of its tone, nearly all of it; the other part is silent.
                    const double seconds = double(c.minLength - c.silenceFrames) / c.rate;
                    EXPECT_GE(ToneSeconds(left, c.toneHz), seconds - 0.1) << c.toneHz << " Hz";
                    EXPECT_EQ(ToneSeconds(left, c.otherToneHz), 0.0) << c.otherToneHz << " Hz";
                }
            }
            DeleteTypedHandle(handle);
        }
    }
}

// The framing check names what it found; a file of a kind it does not know is left to the
// decoders. An irregular file's load says so in the log and plays.
TEST_F(SoundFiles, TheFramingCheckNamesWhatIsIrregularAndTheLoadGoesOn) {
    zvtools::WaveFileSpec spec;
    spec.channels = 2;
    spec.sampleRate = 8000;
    spec.bitsPerSample = 16;
    Bytes wave = zvtools::BuildWaveFile(spec, zvtools::EncodeWaveSamples(zvtools::MakeTestSignal(2, 801, 8000, 1), 1, 16));
    const char *reason = nullptr;
    EXPECT_EQ(CheckSoundFileImage(wave.data(), wave.size(), &reason), SOUND_FILE_WHOLE);
    Bytes cut(wave.begin(), wave.end() - 2);
    EXPECT_EQ(CheckSoundFileImage(cut.data(), cut.size(), &reason), SOUND_FILE_IRREGULAR);
    EXPECT_STREQ(reason, "its data chunk runs past the end of the file");
    {
        LogCapture log;
        const int handle = Load(cut, 0);
        EXPECT_NE(handle, -1);
        EXPECT_TRUE(log.Contains("its data chunk runs past the end of the file")) << log.Bytes();
        if (handle != -1) DeleteTypedHandle(handle);
    }
    // A stream of unknown length states the data size 0xFFFFFFFF: it runs to the end.
    for (size_t i = 40; i < 44; ++i) cut[i] = 0xFF;
    EXPECT_EQ(CheckSoundFileImage(cut.data(), cut.size(), &reason), SOUND_FILE_WHOLE);
    // A recorder that never wrote the size back leaves 0 before the data, which runs to the end.
    for (size_t i = 40; i < 44; ++i) cut[i] = 0;
    EXPECT_EQ(CheckSoundFileImage(cut.data(), cut.size(), &reason), SOUND_FILE_IRREGULAR);
    EXPECT_STREQ(reason, "its data chunk states the size 0 before its data");
    const Bytes other = {'f', 'L', 'a', 'C', 0, 0, 0, 34, 1, 2, 3};
    EXPECT_EQ(CheckSoundFileImage(other.data(), other.size(), &reason), SOUND_FILE_WHOLE);
    // So is FLAC, ADTS AAC, Ogg or WAVE behind the ID3v2 tag a tagger put before it, or behind
    // the tags of taggers that put a new one before an old one.
    for (const Id3v2Front &front : Id3v2Fronts()) {
        SCOPED_TRACE(front.what);
        for (const Bytes &behind : {other, Bytes{0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC}, Bytes{'O', 'g', 'g', 'S', 0, 2},
                                    Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}}) {
            const Bytes tagged = soundcases::Joined(front.bytes, behind);
            EXPECT_EQ(CheckSoundFileImage(tagged.data(), tagged.size(), &reason), SOUND_FILE_WHOLE) << reason;
        }
    }
    // Tags with nothing behind them hold no frame; a later tag may run past the end as the first.
    const Bytes stacked = JoinedParts({Id3v23Tag(), Id3v24Tag()});
    const struct {
        const char *what;
        Bytes file;
        const char *reason;
    } irregular[] = {
        {"tags alone", stacked, "it holds no MP3 frame"},
        {"tags and zero bytes", JoinedParts({stacked, Bytes(100, 0)}), "it holds no MP3 frame"},
        {"a second tag that runs past the end, FLAC inside it",
         JoinedParts({Id3v23Tag(), {'I', 'D', '3', 3, 0, 0, 0, 0, 0x10, 0}, other}),
         "its ID3v2 tag runs past the end of the file"},
    };
    for (const auto &c : irregular) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CheckSoundFileImage(c.file.data(), c.file.size(), &reason), SOUND_FILE_IRREGULAR);
        EXPECT_STREQ(reason, c.reason);
    }
}

}  // namespace file_SoundFilesTest
