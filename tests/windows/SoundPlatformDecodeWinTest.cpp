// The platform decoders on the system's own codecs: IMA ADPCM made by sox and MP3 made by lame
// decode through the codec manager, the filter graph and the media reader, each alone, and match
// the reference decode (sox's, or libmpg123's through mp3decode) in length within two MP3 frames
// and with a correlation of at least 0.99 once the two are aligned. The filter graph and the media
// reader decode MP3 through Wine's GStreamer plugins: where they do not open a file, the test
// says so and skips that case.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "MdSoundConvertPlatformInternal.h"
#include "MdComObject.h"
#include "MdLibraryState.h"
#include "unit/LogCapture.h"
#include "unit/OutcomeWait.h"
#include "unit/SoundTestUtil.h"

namespace file_SoundPlatformDecodeWinTest {

using namespace soundtest;

namespace {

std::vector<int16_t> Samples(const Bytes &bytes) {
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

// Correlation of channel 0 of `got` shifted by `lag` frames against the reference over the frames
// [from, to) of the reference.
double Correlation(const std::vector<int16_t> &got, const std::vector<int16_t> &ref, int channels, int64_t lag,
                   int64_t from, int64_t to) {
    const int64_t gotFrames = int64_t(got.size()) / channels;
    double sxy = 0, sxx = 0, syy = 0;
    for (int64_t i = from; i < to; ++i) {
        const int64_t j = i + lag;
        if (j < 0 || j >= gotFrames) continue;
        const double x = ref[size_t(i * channels)], y = got[size_t(j * channels)];
        sxy += x * y, sxx += x * x, syy += y * y;
    }
    return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0;
}

struct Comparison {
    int64_t lag = 0;
    double correlation = 0;
    int64_t lengthDifference = 0; // frames
};

// The best lag within ±4,000 frames on a window of the middle, then the correlation over the whole
// overlap at that lag.
Comparison Compare(const Bytes &gotBytes, const Bytes &refBytes, int channels) {
    const std::vector<int16_t> got = Samples(gotBytes), ref = Samples(refBytes);
    const int64_t refFrames = int64_t(ref.size()) / channels, gotFrames = int64_t(got.size()) / channels;
    const int64_t mid = refFrames / 2, half = std::min<int64_t>(8000, refFrames / 4);
    Comparison c;
    double best = -2;
    for (int64_t lag = -4000; lag <= 4000; ++lag) {
        const double r = Correlation(got, ref, channels, lag, mid - half, mid + half);
        if (r > best) best = r, c.lag = lag;
    }
    c.correlation = Correlation(got, ref, channels, c.lag, 0, refFrames);
    c.lengthDifference = gotFrames - refFrames;
    return c;
}

struct DecodeCase {
    const char *file;
    int channels;
    uint32_t rate;
    int frameSamples; // of the MP3 frames, the unit of the length tolerance
};

const DecodeCase kAdpcm = {"ima-adpcm.wav", 2, 44100, 1152};
const DecodeCase kMp3[] = {
    {"mp3-stereo44.mp3", 2, 44100, 1152},
    {"mp3-mono22.mp3", 1, 22050, 576},
    {"mp3-mono11.mp3", 1, 11025, 576},
};

// Every decoder disabled but `only`.
int OnlyDecoder(int only) { return 0x7F & ~only; }

// Opens the file with only one decoder; false (and the reason noted) when it refuses.
bool DecodeWith(const DecodeCase &c, int only, int method, Bytes *pcm, std::string *why) {
    Bytes file;
    if (!LoadSoundData(c.file, &file)) return false;
    MemoryConverter conv(file, OnlyDecoder(only));
    if (!conv.Opened()) {
        *why = std::string(c.file) + " was not opened";
        return false;
    }
    EXPECT_EQ(conv->method, method);
    EXPECT_EQ(conv->outFormat.channels, c.channels);
    EXPECT_EQ(conv->outFormat.samplesPerSec, c.rate);
    EXPECT_EQ(conv->outFormat.bitsPerSample, 16);
    *pcm = conv.Whole();
    // Read again in pieces with a seek back to the start: the same bytes. The whole conversion
    // stops at the length the decoder stated, which can fall a frame short of what it decodes.
    EXPECT_EQ(SeekSoundConverter(conv.get(), 0), 0);
    const Bytes again = ReadAllInPieces(conv.get());
    EXPECT_LE(pcm->size(), again.size());
    EXPECT_LE(again.size() - pcm->size(), size_t(c.frameSamples) * 2 * c.channels);
    EXPECT_TRUE(std::equal(pcm->begin(), pcm->end(), again.begin()));
    EXPECT_EQ(pcm->size() % (2 * c.channels), 0u) << "whole frames";
    return true;
}

// The reference decode of every frame, or (for MP3, where a decoder that reads the LAME tag cuts
// the encoder's delay and padding) the gapless one when that is nearer in length.
void ExpectMatchesReference(const DecodeCase &c, const Bytes &pcm) {
    Bytes ref = ReadFileBytes(SoundDataPath(std::string(c.file) + ".raw"));
    ASSERT_FALSE(ref.empty()) << "missing reference of " << c.file;
    const Bytes gapless = ReadFileBytes(SoundDataPath(std::string(c.file) + ".gapless.raw"));
    auto distance = [&pcm](const Bytes &r) { return std::llabs(static_cast<long long>(r.size() - pcm.size())); };
    if (!gapless.empty() && distance(gapless) < distance(ref)) ref = gapless;
    const Comparison cmp = Compare(pcm, ref, c.channels);
    std::printf("[ compare  ] %s: lag %lld frames, length difference %lld frames, correlation %.5f\n", c.file,
                static_cast<long long>(cmp.lag), static_cast<long long>(cmp.lengthDifference), cmp.correlation);
    EXPECT_GE(cmp.correlation, 0.99);
    EXPECT_LE(std::llabs(cmp.lengthDifference), 2 * c.frameSamples);
}

// COM is started on the test's thread in the apartment the filter graph conversion would start
// for itself, and ended again: started by the conversion, it would outlive the test and make the
// next test's start in another apartment fail.
class SoundPlatformDecodeWin : public ::testing::Test {
protected:
    void SetUp() override {
        comStarted_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        ASSERT_EQ(LoadAcmFunctions(), 0);
        ASSERT_NE(g_SoundAcm, nullptr);
    }
    void TearDown() override {
        FreeAcmFunctions();
        if (comStarted_) CoUninitialize();
    }
    bool comStarted_ = false;
};

} // namespace

TEST_F(SoundPlatformDecodeWin, ImaAdpcmThroughTheCodecManager) {
    Bytes pcm;
    std::string why;
    ASSERT_TRUE(DecodeWith(kAdpcm, SOUND_DECODER_NO_ACM_WAVE, SOUND_CONVERT_ACM, &pcm, &why)) << why;
    ExpectMatchesReference(kAdpcm, pcm);
}

TEST_F(SoundPlatformDecodeWin, Mp3ThroughTheCodecManager) {
    for (const DecodeCase &c : kMp3) {
        SCOPED_TRACE(c.file);
        Bytes pcm;
        std::string why;
        ASSERT_TRUE(DecodeWith(c, SOUND_DECODER_NO_ACM_MP3, SOUND_CONVERT_ACM, &pcm, &why)) << why;
        ExpectMatchesReference(c, pcm);
    }
}

TEST_F(SoundPlatformDecodeWin, TheCodecManagerIsFreedAndLoadedAgain) {
    EXPECT_EQ(FreeAcmFunctions(), 0);
    EXPECT_EQ(g_SoundAcm, nullptr);
    Bytes pcm;
    std::string why;
    EXPECT_FALSE(DecodeWith(kAdpcm, SOUND_DECODER_NO_ACM_WAVE, SOUND_CONVERT_ACM, &pcm, &why))
        << "no decoder without the codec manager";
    EXPECT_EQ(LoadAcmFunctions(), 0);
    EXPECT_EQ(LoadAcmFunctions(), 0) << "loading twice keeps the library";
    EXPECT_TRUE(DecodeWith(kAdpcm, SOUND_DECODER_NO_ACM_WAVE, SOUND_CONVERT_ACM, &pcm, &why)) << why;
}

// The cases a decoder through Wine's GStreamer plugins opened; the others are listed and skipped.
void DecodeMp3Where(int only, int method, const char *through) {
    int opened = 0;
    for (const DecodeCase &c : kMp3) {
        SCOPED_TRACE(c.file);
        Bytes pcm;
        std::string why;
        LogCapture log;
        if (!DecodeWith(c, only, method, &pcm, &why)) {
            std::printf("[ skipped  ] %s through %s: %s\n%s\n", c.file, through, why.c_str(), log.Bytes().c_str());
            continue;
        }
        ++opened;
        std::printf("[ opened   ] %s through %s\n", c.file, through);
        ExpectMatchesReference(c, pcm);
    }
    if (opened == 0) GTEST_SKIP() << "no MP3 file opened through " << through;
}

TEST_F(SoundPlatformDecodeWin, Mp3ThroughTheFilterGraph) {
    const int32_t live = LiveObjectCount();
    DecodeMp3Where(SOUND_DECODER_NO_GRAPH_MP3, SOUND_CONVERT_PCM_MEMORY, "the filter graph");
    EXPECT_EQ(LiveObjectCount(), live) << "the conversion deletes the layer's filters";
    // 16-bit stereo at 44,100 Hz: a decode unit of one second, 176,400 bytes.
    Bytes file;
    ASSERT_TRUE(LoadSoundData(kMp3[0].file, &file));
    MemoryConverter conv(file, OnlyDecoder(SOUND_DECODER_NO_GRAPH_MP3));
    if (conv.Opened()) {
        EXPECT_EQ(conv->blockSize, 176400);
        EXPECT_EQ(conv->outFormat.avgBytesPerSec, 176400u);
        EXPECT_EQ(conv->outFormat.blockAlign, 4);
    }
}

// Bytes that hold no MP3 (random ones, a damaged sound of any kind) give the filter graph no PCM:
// the conversion is refused, not handed out as a sound of no length.
TEST_F(SoundPlatformDecodeWin, TheFilterGraphRefusesBytesThatGiveNoSound) {
    Bytes random(44144);
    std::mt19937 generator(12345);
    for (uint8_t &b : random) b = uint8_t(generator());
    MemoryConverter conv(random, OnlyDecoder(SOUND_DECODER_NO_GRAPH_MP3));
    EXPECT_FALSE(conv.Opened());
}

// The same MP3 through the filter graph several times back to back, as a game loads its sounds,
// on a thread of its own (in its own apartment) that the test waits for up to the tests' cap: a
// graph that never stops fails the test instead of blocking the run.
TEST_F(SoundPlatformDecodeWin, FilterGraphConversionsBackToBack) {
    struct Run {
        Bytes file;
        int opened = 0, tried = 0;
        std::vector<size_t> sizes;
    } run;
    ASSERT_TRUE(LoadSoundData(kMp3[0].file, &run.file));
    const int32_t live = LiveObjectCount();
    constexpr int kTimes = 6;
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void *arg) -> DWORD {
            Run &r = *static_cast<Run *>(arg);
            const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
            for (int i = 0; i < kTimes; ++i, ++r.tried) {
                MemoryConverter conv(r.file, OnlyDecoder(SOUND_DECODER_NO_GRAPH_MP3));
                if (!conv.Opened()) continue;
                ++r.opened;
                r.sizes.push_back(conv.Whole().size());
            }
            if (com) CoUninitialize();
            return 0;
        },
        &run, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    const DWORD waited = WaitForSingleObject(thread, zvwait::kOutcomeCapMs);
    if (waited != WAIT_OBJECT_0) {
        // The hung thread holds the graph's locks: nothing after it in this process can be trusted.
        ADD_FAILURE() << "conversion " << run.tried + 1 << " of " << kTimes << " did not finish within the tests' cap";
        std::fflush(stdout);
        TerminateProcess(GetCurrentProcess(), 1);
    }
    CloseHandle(thread);
    if (run.opened == 0) GTEST_SKIP() << "the filter graph opened no MP3 file";
    EXPECT_EQ(run.opened, kTimes) << "each conversion opens what the first did";
    for (size_t n : run.sizes) EXPECT_EQ(n, run.sizes[0]) << "each conversion decodes the same bytes";
    EXPECT_EQ(LiveObjectCount(), live) << "the conversions delete the layer's filters";
}

TEST_F(SoundPlatformDecodeWin, FilterGraphFailuresAreLogged) {
    {
        SCOPED_TRACE("data without MPEG audio frames is given to no graph");
        LogCapture log;
        Bytes junk(20000);
        for (size_t i = 0; i < junk.size(); ++i) junk[i] = uint8_t(i * 7 + 3);
        const int32_t live = LiveObjectCount();
        MemoryConverter conv(junk, OnlyDecoder(SOUND_DECODER_NO_GRAPH_MP3));
        EXPECT_FALSE(conv.Opened());
        EXPECT_FALSE(log.Contains("MP3変換") || log.Contains("グラフの構築に失敗しました")) << log.Bytes();
        EXPECT_EQ(LiveObjectCount(), live) << "no filter was made";
    }
    {
        SCOPED_TRACE("the program ending during the conversion");
        Bytes file;
        ASSERT_TRUE(LoadSoundData(kMp3[0].file, &file));
        LogCapture log;
        const int quit = g_LibraryFlags.quit;
        g_LibraryFlags.quit = 1;
        MemoryConverter conv(file, OnlyDecoder(SOUND_DECODER_NO_GRAPH_MP3));
        g_LibraryFlags.quit = quit;
        EXPECT_FALSE(conv.Opened());
        const bool built = !log.Contains("グラフの構築に失敗しました");
        if (built) {
            EXPECT_TRUE(log.Contains("MP3変換の途中でソフトが終了しました")) << log.Bytes();
        }
    }
}

TEST_F(SoundPlatformDecodeWin, Mp3ThroughTheMediaReader) {
    DecodeMp3Where(SOUND_DECODER_NO_MEDIA_FOUNDATION, SOUND_CONVERT_MEDIA_FOUNDATION, "the media reader");
}

} // namespace file_SoundPlatformDecodeWinTest
