// Sound loading, playback control and stream sounds, on the capture back end: the loop text file,
// WAVE images, parameter defaults, memory-or-stream choices of the loads, plays of memory sounds
// with several voices, volumes, positions, the stream ring's sizes and refill, source ends with
// loops and repeats, shared rings, seeks, the conversion of a memory sound into a stream, and
// captured output compared sample for sample with the decoded file.
#include "unit/LogCapture.h"
#include "unit/SoundSystemTestUtil.h"
#include "unit/SoundTestUtil.h"
#include "unit/TempFolder.h"

#include "MdASyncLoad.h"
#include "MdBaseFunc.h"
#include "MdLibraryState.h"
#include "MdPlatform.h"
#include "MdSoundLoad.h"
#include "MdSoundPlay.h"
#include "MdSoundSpeedChange.h"
#include "MdSoundStream.h"
#include "MdSoundStreamSource.h"
#include "MdSoundWaveImage.h"
#include "WaveWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace soundtest;

namespace {

// Gives each TEST_F case a started sound system; the SoundLoadFormats cases are plain TESTs
// because they call parsing, image and size functions that need no started system. Cases build a
// WAVE file in memory with WaveFile, load it as an image or through a TempFolder, and check the
// handle's record through Rec. Playback moves only as far as a case captures frames, so positions
// and output can be compared exactly with PcmOf and Looped. Library-wide settings changed in a
// case outlive its handles, which is why cases put them back.
class SoundLoadPlay : public SoundSystemTest {
protected:
    void SetUp() override { StartSound(); }
    // The quit flag is global and WaitingPlayReturnsWhenTheProgramEnds sets it. Clearing it here,
    // before the base class ends the sound system, also covers a case that an ASSERT left early.
    void TearDown() override {
        g_LibraryFlags.quit = 0;
        SoundSystemTest::TearDown();
    }
};

// A 16-bit PCM WAVE file of the test signal.
Bytes WaveFile(int channels, uint32_t rate, int64_t frames, uint32_t seed = 7, int bits = 16) {
    zvtools::WaveFileSpec spec;
    spec.channels = uint16_t(channels);
    spec.sampleRate = rate;
    spec.bitsPerSample = uint16_t(bits);
    return zvtools::BuildWaveFile(
        spec, zvtools::EncodeWaveSamples(zvtools::MakeTestSignal(channels, frames, rate, seed), 1, bits));
}

// The PCM a WAVE file holds (after its 44-byte header).
Bytes PcmOf(const Bytes &wave) { return Bytes(wave.begin() + 44, wave.end()); }

// Widens byte by byte and decodes nothing: a UTF-8 character of three bytes would come out as
// three wrong units. The unsigned char keeps a byte above 127 from being sign-extended.
std::u16string U16(const std::string &utf8) {
    std::u16string out;
    for (unsigned char c : utf8) out.push_back(char16_t(c)); // the test paths are ASCII
    return out;
}

// Returns a copy of the defaults as they are at the call. A setter called later shows up in the
// next Defaults() and not in a copy taken before.
SOUND_LOAD_PARAMS Defaults() {
    SOUND_LOAD_PARAMS b;
    InitSoundLoadParams(&b);
    return b;
}

SOUND_HANDLE_DATA *Rec(int handle) { return GetSoundHandleData(handle, 0); }

// Plays by capturing in 10-ms turns with a stream refill after each, as the sound thread does.
Bytes CaptureTurns(int frames, int turn = 441) {
    Bytes out;
    while (frames > 0) {
        const int n = frames < turn ? frames : turn;
        const std::vector<uint8_t> piece = zvtools::CaptureSoundFrames(n);
        out.insert(out.end(), piece.begin(), piece.end());
        ProcessStreamSounds();
        frames -= n;
    }
    return out;
}

// `bytes` of `pcm` played from `start`, jumping back to loopStart at loopEnd (bytes), for ever.
Bytes Looped(const Bytes &pcm, size_t bytes, size_t loopStart, size_t loopEnd) {
    Bytes out(pcm.begin(), pcm.begin() + long(loopEnd < bytes ? loopEnd : bytes));
    while (out.size() < bytes) {
        // The last pass is cut to what is still wanted, so the result has exactly `bytes` bytes
        // and its length can be compared too.
        const size_t n = bytes - out.size() < loopEnd - loopStart ? bytes - out.size() : loopEnd - loopStart;
        out.insert(out.end(), pcm.begin() + long(loopStart), pcm.begin() + long(loopStart + n));
    }
    return out;
}

// The first byte index where two byte strings differ, or -1.
long FirstDifference(const Bytes &a, const Bytes &b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return long(i);
    return a.size() == b.size() ? -1 : long(n);
}

} // namespace

// ---- Loop file, WAVE image, parameters ------------------------------------------------------------

TEST(SoundLoadFormats, LoopFileTextsByEncodingAndForm) {
    // A LOOPLENGTH is turned into an end: 10 + 20 = 30 and 44100 + 88200 = 132300. The UTF-16 rows
    // pass their length, 44 (a 2-byte mark and 21 characters), because a string built from the
    // literal alone would stop at its first zero byte. Their literals are split before 5 and 9
    // since "\05" would be read as one octal escape. The last row is only 320 bytes long, so its
    // 480-byte limit counts converted text: at two bytes a character LOOPEND would begin at byte
    // 622.
    struct Case {
        const char *name;
        std::string bytes;
        int result;
        int64_t start, end;
    } cases[] = {
        {"start not below end", "LOOPSTART=1000\r\nLOOPEND=500", -1, 0, 0},
        {"UTF-8 with its mark", "\xEF\xBB\xBFLOOPSTART=10 LOOPLENGTH=20", 0, 10, 30},
        {"Shift-JIS lines", "LOOPSTART=44100\r\nLOOPLENGTH=88200\r\n", 0, 44100, 132300},
        {"UTF-16LE", std::string("\xFF\xFEL\0O\0O\0P\0S\0T\0A\0R\0T\0=\0" "5\0 \0L\0O\0O\0P\0E\0N\0D\0=\0" "9\0", 44), 0, 5, 9},
        {"UTF-16BE", std::string("\xFE\xFF\0L\0O\0O\0P\0S\0T\0A\0R\0T\0=\0" "5\0 \0L\0O\0O\0P\0E\0N\0D\0=\0" "9", 44), 0, 5, 9},
        {"skipped text before = and digits", "LOOPSTART x = abc 12\nLOOPEND:= #30", 0, 12, 30},
        {"lower case words", "loopstart=1 loopend=5", -1, 0, 0},
        {"start number at the very end", "LOOPSTART=5", -1, 0, 0},
        {"another word after the start", "LOOPSTART=5 LOOPX=9", -1, 0, 0},
        {"two bytes", "L=", -1, 0, 0},
        {"end past the 480-byte conversion", "LOOPSTART=1" + std::string(300, ' ') + "LOOPEND=5", -1, 0, 0},
    };
    for (const Case &c : cases) {
        // -7 is no expected position, so a parse that reports success without writing its outputs
        // fails the checks.
        int64_t start = -7, end = -7;
        EXPECT_EQ(ParseLoopFileText(c.bytes.data(), int64_t(c.bytes.size()), &start, &end), c.result) << c.name;
        // The outputs are not checked after a refusal, so the zeros in the -1 rows of the table
        // claim nothing.
        if (c.result == 0) {
            EXPECT_EQ(start, c.start) << c.name;
            EXPECT_EQ(end, c.end) << c.name;
        }
    }
    // Only an extension of the file name itself is replaced: the dot in the folder a.b stays, and
    // a name without an extension just gets the suffix.
    struct PathCase {
        std::u16string sound, loop;
    } paths[] = {{u"se/a.b/boom.ogg", u"se/a.b/boom_loop.txt"}, {u"bgm/theme", u"bgm/theme_loop.txt"}};
    for (const PathCase &p : paths) {
        char16_t out[64];
        ASSERT_EQ(MakeLoopFilePath(p.sound.c_str(), out, 64), 0);
        EXPECT_EQ(std::u16string(out), p.loop);
    }
    // The sound's path fits these 8 units with its terminator, but the result abc_loop.txt needs
    // 13. The size check therefore has to look at the result and not at the input.
    char16_t tiny[8];
    EXPECT_EQ(MakeLoopFilePath(u"abc.wav", tiny, 8), -1) << "does not fit";
}

TEST(SoundLoadFormats, LoopFileOnlyTheBytesTheConversionCanUseAreRead) {
    // A valid loop after the first LOOP_FILE_READ_BYTES bytes is never seen.
    TempFolder dir;
    // Both files hold the same loop text, so the distance from the start of the file is the only
    // reason why one is found and the other is not.
    const std::string far = std::string(LOOP_FILE_READ_BYTES, '\n') + "LOOPSTART=1 LOOPEND=2";
    dir.Write("far_loop.txt", far);
    dir.Write("near_loop.txt", "LOOPSTART=1 LOOPEND=2");
    int64_t s = 0, e = 0;
    // ReadLoopFile takes the path of the sound and derives the loop file's name itself. No far.wav
    // or near.wav is written, so the sound need not exist for its loop file to be read.
    EXPECT_EQ(ReadLoopFile(U16(dir.Utf8() + "far.wav").c_str(), &s, &e), -1);
    EXPECT_EQ(ReadLoopFile(U16(dir.Utf8() + "near.wav").c_str(), &s, &e), 0);
    EXPECT_EQ(e, 2);
}

TEST(SoundLoadFormats, WaveImageLayoutAndRoundTrip) {
    const SOUND_WAVE_FORMAT f = PcmFormat(2, 16, 44100);
    Bytes data(100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    void *image = nullptr;
    int64_t size = 0;
    // With 18 format bytes the image is 12 (RIFF and WAVE) + 8 + 18 (format chunk) + 8 + 100 (data
    // chunk) = 146 bytes. The RIFF size leaves out its own first 8 bytes, giving 138, and the data
    // tag starts at 12 + 8 + 18 = 38.
    ASSERT_EQ(BuildWaveFileImage(&image, &size, &f, 18, data.data(), int64_t(data.size())), 0);
    // The image belongs to the caller and must go back through LIB_FREE. It is copied and freed
    // before the checks, so an ASSERT that ends the test does not leak it.
    const Bytes bytes(static_cast<uint8_t *>(image), static_cast<uint8_t *>(image) + size);
    LIB_FREE(image);
    EXPECT_EQ(size, 146);
    EXPECT_EQ(bytes[4] | bytes[5] << 8 | bytes[6] << 16 | bytes[7] << 24, 138);
    EXPECT_EQ(std::string(bytes.begin() + 38, bytes.begin() + 42), "data");
    // Reading the image back through a decoder shows that the header is usable, beyond the few
    // fields compared above.
    MemoryConverter c(bytes);
    ASSERT_TRUE(c.Opened());
    EXPECT_EQ(c.Whole(), data);
}

TEST_F(SoundLoadPlay, DefaultsAndTheirSetters) {
    // The order of the rows matters, because `stored` is the state after the call: 4 and -1 are
    // refused and leave the 3 of the row before them. 1 is accepted but kept as 0, and the last
    // row ends the table on 0.
    struct Case {
        int kind, result, stored;
    } cases[] = {{2, 0, 2}, {1, 0, 0}, {3, 0, 3}, {4, -1, 3}, {-1, -1, 3}, {0, 0, 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(SetDefaultSoundDataType(c.kind), c.result) << c.kind;
        EXPECT_EQ(Defaults().dataKind, c.stored) << c.kind;
    }
    const SOUND_LOAD_PARAMS b = Defaults();
    EXPECT_EQ(b.decoderSettingA, 2);
    EXPECT_EQ(b.pitchShiftRate, 1.0f);
    EXPECT_EQ(b.keepOnDeleteAll, 0);
    SetDefaultIgnoreLoopTags(1);
    EXPECT_EQ(Defaults().ignoreLoopPositions, 1);
    // Switched off again so that later loads do not read the changed default.
    SetDefaultIgnoreLoopTags(0);
}

// ---- Loads ---------------------------------------------------------------------------------------

TEST_F(SoundLoadPlay, MemoryOrStreamByLengthLoopsAndKind) {
    // At 1000 Hz, 8 bits and one channel a second is only 1000 bytes, which keeps three-minute
    // files small and shows that the playing time decides, not the size. 180 seconds still stay in
    // memory and 181 become a stream.
    struct Case {
        const char *name;
        Bytes file;
        int kind; // the handle's kind after the load
    } cases[] = {
        {"180 seconds", WaveFile(1, 1000, 1000 * 180, 1, 8), SOUND_KIND_MEMORY},
        {"181 seconds", WaveFile(1, 1000, 1000 * 181, 1, 8), SOUND_KIND_STREAM},
    };
    for (Case &c : cases) {
        const int h = LoadSoundHandleFromMemImage(c.file.data(), int64_t(c.file.size()), 1, -1);
        ASSERT_GE(h, 0) << c.name;
        EXPECT_EQ(Rec(h)->kind, c.kind) << c.name;
        EXPECT_EQ(GetSoundTotalSamples(h), 1000 * (c.kind == SOUND_KIND_MEMORY ? 180 : 181)) << c.name;
        DeleteTypedHandle(h);
    }
    // A loop stored in the data streams from the image with its loop.
    zvtools::WaveFileSpec spec;
    spec.channels = 1;
    spec.hasLoop = true;
    spec.loopStart = 100;
    spec.loopEnd = 300;
    // Only 2000 bytes of data, so the length cannot be what makes this sound a stream; the stored
    // loop is.
    const Bytes looped = zvtools::BuildWaveFile(spec, Bytes(2000));
    const int h = LoadSoundHandleFromMemImage(looped.data(), int64_t(looped.size()), 1, -1);
    ASSERT_GE(h, 0);
    ASSERT_EQ(Rec(h)->kind, SOUND_KIND_STREAM);
    EXPECT_EQ(Rec(h)->stream.sources[0].loopCount, -1);
    EXPECT_EQ(Rec(h)->stream.sources[0].loopStartSample, 100);
    EXPECT_EQ(Rec(h)->stream.sources[0].loopEndSample, 300);
    EXPECT_EQ(Rec(h)->stream.sources[0].sourceKind, STREAM_SOURCE_MEMORY_IMAGE);
}

TEST_F(SoundLoadPlay, FileLoadsWithLoopFilesBufferCountsAndBgm) {
    TempFolder dir;
    // A tenth of a second, far below the length that streams by itself. The same bytes are written
    // under each name, so different results come from the loop file or the load function.
    const Bytes wave = WaveFile(2, 44100, 4410);
    dir.Write("se.wav", std::string(wave.begin(), wave.end()));
    dir.Write("loop.wav", std::string(wave.begin(), wave.end()));
    dir.Write("loop_loop.txt", "\xEF\xBB\xBFLOOPSTART=10 LOOPLENGTH=20");
    dir.Write("bad.wav", std::string(wave.begin(), wave.end()));
    dir.Write("bad_loop.txt", "LOOPSTART=1000\r\nLOOPEND=500");
    dir.Write("BGM.WAV", std::string(wave.begin(), wave.end()));
    const SOUND_LOAD_PARAMS b = Defaults();

    const int se = LoadSoundHandleFromFile(&b, U16(dir.Utf8() + "se.wav").c_str(), 11, -1, 0, 0);
    ASSERT_GE(se, 0);
    EXPECT_EQ(Rec(se)->kind, SOUND_KIND_MEMORY);
    EXPECT_EQ(Rec(se)->bufferCount, 10) << "a file load takes 11 buffers as 10";
    EXPECT_EQ(LoadSoundMemImageIntoHandle(&b, 1, -1, wave.data(), int64_t(wave.size()), 11, -1, 0, 0), -1)
        << "an image load refuses 11";

    const int loop = LoadSoundHandleFromFile(&b, U16(dir.Utf8() + "loop.wav").c_str(), 1, -1, 0, 0);
    ASSERT_GE(loop, 0);
    ASSERT_EQ(Rec(loop)->kind, SOUND_KIND_STREAM) << "the loop file makes a stream from the image";
    EXPECT_EQ(Rec(loop)->stream.sources[0].sourceKind, STREAM_SOURCE_MEMORY_IMAGE);
    EXPECT_EQ(Rec(loop)->stream.sources[0].loopStartSample, 10);
    EXPECT_EQ(Rec(loop)->stream.sources[0].loopEndSample, 30);

    const int bad = LoadSoundHandleFromFile(&b, U16(dir.Utf8() + "bad.wav").c_str(), 1, -1, 0, 0);
    ASSERT_GE(bad, 0);
    EXPECT_EQ(Rec(bad)->kind, SOUND_KIND_MEMORY) << "LOOPSTART=1000 with LOOPEND=500 sets no loop";

    // The setter keeps 1 as 0, a kind that leaves this short file in memory as above. LoadBgmFileW
    // still streams it from the open file, and the check for 0 at the end shows that it does not
    // leave its own choice behind as the default.
    SetDefaultSoundDataType(1);
    const int bgm = LoadBgmFileW(U16(dir.Utf8() + "BGM.WAV").c_str());
    ASSERT_GE(bgm, 0);
    EXPECT_EQ(Rec(bgm)->kind, SOUND_KIND_STREAM);
    EXPECT_EQ(Rec(bgm)->stream.sources[0].sourceKind, STREAM_SOURCE_OPEN_FILE);
    EXPECT_EQ(Rec(bgm)->stream.fileStreaming, 1);
    // 176,400 bytes are one second of 16-bit stereo at 44,100 Hz; a ring fed from a file is 13
    // times that.
    EXPECT_EQ(Rec(bgm)->stream.streamBufferSize, 176400 * 13);
    EXPECT_EQ(GetDefaultSoundDataType(), 0) << "the default kind comes back (1 as 0)";

    // Counted after the loads that succeed, so that both failing loads below, the plain one and
    // the one through the speed change, can be compared with one number.
    const int count = GetHandleCount(HANDLE_TYPE_SOUND);
    EXPECT_EQ(LoadSoundHandleFromFile(&b, U16(dir.Utf8() + "missing.wav").c_str(), 1, -1, 0, 0), -1);
    SOUND_LOAD_PARAMS speed = b;
    speed.pitchShiftOn = 1;
    speed.pitchShiftRate = 1.25f;
    // The hook is global, so its earlier value is saved and put back at the end. Between the two
    // stand only EXPECT checks, which do not leave the test, so the restore is reached even when
    // one fails.
    const SOUND_SPEED_CHANGE_LOAD installed = g_LoadSoundWithSpeedChange;
    g_LoadSoundWithSpeedChange = LoadSoundImageWithSpeedChange; // as the sound services install it
    EXPECT_EQ(LoadSoundHandleFromFile(&speed, U16(dir.Utf8() + "missing.wav").c_str(), 1, -1, 0, 0), -1);
    EXPECT_EQ(GetHandleCount(HANDLE_TYPE_SOUND), count) << "a failed load leaves no handle";
    const int changed = LoadSoundHandleFromFile(&speed, U16(dir.Utf8() + "se.wav").c_str(), 1, -1, 0, 0);
    EXPECT_GE(changed, 0) << "a file loaded through the speed change";
    DeleteTypedHandle(changed);
    g_LoadSoundWithSpeedChange = installed;
}

TEST_F(SoundLoadPlay, LoadsOnTheLoaderThreads) {
    // The loader and its threads are started before the sound system counts its blocks: the
    // loader lives for the process (it may run already).
    EndSound();
    StartASyncLoad(PlatCurrentThreadId());
    // Any threads already running are closed first, so the setup below starts its two from none.
    CloseASyncLoadThreads();
    ASSERT_EQ(SetupASyncLoadThreads(2), 0);
    StartSound();
    TempFolder dir;
    const Bytes wave = WaveFile(2, 44100, 4410);
    dir.Write("se.wav", std::string(wave.begin(), wave.end()));
    dir.Write("loop.wav", std::string(wave.begin(), wave.end()));
    dir.Write("loop_loop.txt", "LOOPSTART=10 LOOPLENGTH=20");
    const SOUND_LOAD_PARAMS b = Defaults();
    // The fifth argument, 1 here and 0 in the other cases, asks for the load on a loader thread.
    // LoadSoundHandleFromFile then returns a valid handle even for a missing file, and the failure
    // shows only when the handle is used.
    const int se = LoadSoundHandleFromFile(&b, U16(dir.Utf8() + "se.wav").c_str(), 2, -1, 1, 0);
    const int loop = LoadSoundHandleFromFile(&b, U16(dir.Utf8() + "loop.wav").c_str(), 1, -1, 1, 0);
    const int missing = LoadSoundHandleFromFile(&b, U16(dir.Utf8() + "none.wav").c_str(), 1, -1, 1, 0);
    ASSERT_GE(se, 0);
    ASSERT_GE(loop, 0);
    ASSERT_GE(missing, 0) << "the handle comes back before the load runs";
    EXPECT_EQ(GetSoundTotalSamples(se), 4410) << "the first use finishes the load";
    EXPECT_EQ(Rec(se)->bufferCount, 2);
    ASSERT_NE(Rec(loop), nullptr);
    EXPECT_EQ(Rec(loop)->kind, SOUND_KIND_STREAM);
    EXPECT_EQ(Rec(loop)->stream.sources[0].loopEndSample, 30);
    // This call waits for the failed load and reports -1. Only after it can the next check expect
    // the handle's record to be gone.
    EXPECT_EQ(GetSoundTotalSamples(missing), -1);
    EXPECT_EQ(GetHandleRecord(missing), nullptr) << "a failed load takes its handle away";
    // Ends in the reverse order of the start: the sound system first, while the loader threads
    // still run, then the threads.
    EndSound();
    CloseASyncLoadThreads();
}

// ---- Memory sounds ---------------------------------------------------------------------------------

TEST_F(SoundLoadPlay, VoicesVolumesPanFrequencyAndLengths) {
    const Bytes wave = WaveFile(2, 44100, 88200);
    const int one = LoadSoundHandleFromMemImage(wave.data(), int64_t(wave.size()), 1, -1);
    const int three = LoadSoundHandleFromMemImage(wave.data(), int64_t(wave.size()), 3, -1);
    ASSERT_GE(one, 0);
    ASSERT_GE(three, 0);
    EXPECT_EQ(GetSoundTotalTime(one), 2000);
    EXPECT_EQ(GetSoundTotalSamples(one), 88200);

    EXPECT_EQ(PlaySoundHandle(one, SOUND_PLAY_BACKGROUND, 0), 0);
    // Capturing is what moves the sound on: 441 frames of 16-bit stereo put the position at 1764
    // bytes. The next play must find it there to show that it did not restart.
    Capture(441);
    EXPECT_EQ(PlaySoundHandle(one, SOUND_PLAY_BACKGROUND, 0), 0);
    EXPECT_EQ(GetSoundCurrentPosition(one), 441 * 4) << "a second play with fromTop 0 changes nothing";
    EXPECT_EQ(PlaySoundHandle(one, SOUND_PLAY_BACKGROUND, 1), 0);
    EXPECT_EQ(GetSoundCurrentPosition(one), 0) << "fromTop 1 restarts";

    // One play more than there are buffers. The fourth call still succeeds, and the number of
    // voices stays at three.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(PlaySoundHandle(three, SOUND_PLAY_BACKGROUND, 0), 0);
    int voices = 0;
    for (int i = 0; i < 3; ++i) voices += IsOutputBufferPlaying(BufferOf(three, i));
    EXPECT_EQ(voices, 3);
    EXPECT_EQ(ProcessPlayingSoundList(), 0);
    EXPECT_EQ(Rec(three)->inPlayingList, 1);

    // A row with set -1 uses ChangeSoundHandleVolume (0 to 255 scale), the others
    // SetSoundHandleVolume (0 to 10000). The values fit db = 5000 x log10(v / 255) for curve 0 and
    // 1000 x log10(v / 255) for curve 1: 300 gives 352.9 and 70.6, cut to 352 and 70. Going back,
    // 256 x 10^(db / 5000) makes 25 of -5000 and 2 of -10000. Below 0 the change is held at 0, but
    // 300 is not held at 255.
    struct VolumeCase {
        int curve, set, change, db, linear;
    } volumes[] = {
        {0, 10000, -1, 0, 256}, {0, 0, -1, -10000, 2},     {1, 0, -1, -10000, 0},
        {0, -1, 255, 0, 255},   {0, -1, 0, -10000, 0},     {0, -1, 300, 352, 300},
        {1, -1, 300, 70, 300},  {0, -1, -5, -10000, 0},    {0, 5000, -1, -5000, 25},
    };
    for (const VolumeCase &v : volumes) {
        SetVolumeCurveMode(v.curve);
        if (v.set >= 0) SetSoundHandleVolume(v.set, one);
        else ChangeSoundHandleVolume(v.change, one);
        // One call sets several channels, so the two checks look at different ones. The getter in
        // the third returns the same value moved up by 10000, which makes it 10352 for a change to
        // 300.
        EXPECT_EQ(Rec(one)->channelVolumeDb[3], v.db) << v.set << " " << v.change;
        EXPECT_EQ(Rec(one)->channelVolume255[0], v.linear) << v.set << " " << v.change;
        EXPECT_EQ(GetSoundHandleChannelVolume(0, one), v.db + 10000);
    }
    SetVolumeCurveMode(0);
    // Out of range on purpose: a pan is held at 10000 and not refused.
    SetSoundHandlePan(20000, one);
    EXPECT_EQ(GetSoundHandlePan(one), 10000);
    SetSoundHandleFrequency(22050, one);
    EXPECT_EQ(GetSoundHandleFrequency(one), 22050);
    SetSoundHandleFrequency(-1, one);
    EXPECT_EQ(Rec(one)->frequency, 0) << "-1 plays at the data's own rate";
    // Times are milliseconds and positions bytes: 1000 ms are 44,100 frames of 4 bytes, or
    // 176,400.
    EXPECT_EQ(SetSoundPositionTime(1000, one), 0);
    EXPECT_EQ(GetSoundCurrentPosition(one), 176400);
    EXPECT_EQ(GetSoundCurrentTime(one), 1000);
    // An empty range is refused before the sound is converted, as the kind afterwards shows. The
    // second refusal has a good start, and its end of 88200 equals the total, so an end must lie
    // below the sound's length.
    EXPECT_EQ(SetSoundLoopSamples(100, 100, one), -1);
    EXPECT_EQ(Rec(one)->kind, SOUND_KIND_MEMORY) << "a refused loop leaves the memory sound";
    EXPECT_EQ(SetSoundLoopSamples(100, 88200, one), -1) << "an end at the sound's end";
}

TEST_F(SoundLoadPlay, WaitingPlayReturnsWhenTheProgramEnds) {
    const Bytes wave = WaveFile(1, 44100, 44100);
    const int h = LoadSoundHandleFromMemImage(wave.data(), int64_t(wave.size()), 1, -1);
    ASSERT_GE(h, 0);
    // Set before the play, because a waiting play holds this thread and nothing after it could set
    // the flag.
    g_LibraryFlags.quit = 1;
    EXPECT_EQ(PlaySoundHandle(h, SOUND_PLAY_WAIT, 1), 0);
    EXPECT_EQ(IsSoundHandlePlaying(h), 1) << "it returned though the sound plays on";
}

TEST_F(SoundLoadPlay, ThePauseWhileInactivePlaysExactlyWhatPlayed) {
    const Bytes wave = WaveFile(1, 44100, 44100);
    const int h = LoadSoundHandleFromMemImage(wave.data(), int64_t(wave.size()), 2, -1);
    PlaySoundHandle(h, SOUND_PLAY_LOOP, 1); // buffer 1 plays, buffer 0 not
    // 1 pauses and 0 resumes. Resuming has to restart only the buffers the pause stopped, with
    // their loop setting; starting each buffer of the handle would add a second voice from buffer
    // 0.
    EXPECT_EQ(PauseSoundHandles(1), 0);
    EXPECT_EQ(IsOutputBufferPlaying(BufferOf(h, 1)), 0);
    EXPECT_EQ(IsSoundHandlePlaying(h), 1) << "a paused sound counts as playing";
    EXPECT_EQ(PauseSoundHandles(0), 0);
    EXPECT_EQ(IsOutputBufferPlaying(BufferOf(h, 1)), 1);
    EXPECT_EQ(BufferOf(h, 1)->loop, 1);
    EXPECT_EQ(IsOutputBufferPlaying(BufferOf(h, 0)), 0);
}

// ---- Stream sounds ---------------------------------------------------------------------------------

TEST(SoundLoadFormats, StreamRingRefillAndStepIn64Bits) {
    // The ring is one second, or 13 when streaming from a file. The first fill leaves a quarter of
    // a second free: 176,400 - 44,100 = 132,300 and 9,984,000 - 192,000 = 9,792,000. A step is an
    // eighth of a second cut to whole frames: 176,400 / 8 = 22,050, and the multiple of 4 below it
    // is 22,048.
    struct Case {
        SOUND_WAVE_FORMAT format;
        int fileStreaming;
        int64_t ring, first, step;
    } cases[] = {
        {PcmFormat(2, 16, 44100), 0, 176400, 132300, 22048},
        {PcmFormat(2, 16, 44100), 1, 176400 * 13, 2249100, 22048},
        {PcmFormat(8, 16, 48000), 1, 9984000, 9792000, 96000}, // 768,000 x 3,328 passes 2^31
    };
    for (const Case &c : cases) {
        const STREAM_REFILL_SIZES z = GetStreamRefillSizes(c.format, c.fileStreaming);
        EXPECT_EQ(z.bufferSize, c.ring);
        EXPECT_EQ(z.firstFill, c.first);
        EXPECT_EQ(z.step, c.step);
    }
}

TEST(SoundLoadFormats, StreamFillTwoPartsAndAStalledDecoder) {
    // 4000 bytes of PCM, well above the 1200 asked for, so the fill ends because of the request
    // and not because the data ran out.
    const Bytes wave = WaveFile(1, 44100, 2000);
    MemoryConverter c(wave);
    ASSERT_TRUE(c.Opened());
    // 0xEE marks bytes nobody has written, so the check of part2[200] catches a write past the
    // requested amount.
    Bytes part1(1000, 0xEE), part2(500, 0xEE);
    // A locked stretch that wraps round the ring's end comes as two parts. The fill uses up part 1
    // first: 1200 bytes become 1000 there and 200 in part 2, which leaves 500 - 200 = 300. Written
    // and left add up to the part's size.
    STREAM_LOCK_CURSOR cursor{300, part1.data(), part2.data(), 1000, 500, 0, 0, 1000, 500};
    EXPECT_EQ(FillLockedFromConverter(&cursor, c.get(), 1200), 1200);
    const Bytes pcm = PcmOf(wave);
    EXPECT_EQ(part1, Bytes(pcm.begin(), pcm.begin() + 1000));
    EXPECT_EQ(Bytes(part2.begin(), part2.begin() + 200), Bytes(pcm.begin() + 1000, pcm.begin() + 1200));
    EXPECT_EQ(part2[200], 0xEE);
    EXPECT_EQ(cursor.left2, 300);
    EXPECT_EQ(cursor.written2, 200);
    // A decoder that hands out nothing before its end does not hold the refill.
    SOUND_CONVERT stalled{};
    STREAM_LOCK_CURSOR empty{0, part1.data(), nullptr, 1000, 0, 0, 0, 1000, 0};
    EXPECT_EQ(FillLockedFromConverter(&empty, &stalled, 1000), 0);
}

TEST_F(SoundLoadPlay, SourcesFormatsCountsAndRepeats) {
    // The second file differs only in its sample rate, which is enough for it to be refused next
    // to the first.
    const Bytes a = WaveFile(2, 44100, 4410), other = WaveFile(2, 22050, 4410);
    SOUND_LOAD_PARAMS b = Defaults();
    const int h = CreateSoundHandle(0, 0, 0);
    // Each successful call appends one source to the same handle. The refused calls must not
    // count, so five calls end with three sources and 3 x 4410 samples.
    auto add = [&](const Bytes &file, int loopCount) {
        return OpenStreamSoundMemImage(&b, file.data(), int64_t(file.size()), loopCount, h, STREAM_SOURCE_MEMORY_IMAGE,
                                       -1, 0);
    };
    LogCapture log;
    ASSERT_EQ(add(a, 1), 0);
    EXPECT_EQ(add(other, 0), -1);
    EXPECT_TRUE(log.Contains("フォーマットの違う音声データは同時に使うことは出来ません"));
    ASSERT_EQ(add(a, 2), 0);
    ASSERT_EQ(add(a, -1), 0);
    EXPECT_EQ(add(a, 0), -1);
    EXPECT_TRUE(log.Contains("ストリーム風サウンドの制御データ領域がいっぱいです"));
    SOUND_HANDLE_DATA *r = Rec(h);
    EXPECT_EQ(r->stream.sourceCount, 3);
    EXPECT_EQ(r->stream.totalSamples, 3 * 4410);
    EXPECT_EQ(r->stream.streamBufferSize, 176400);

    // Source ends at the record level: loop count 1 plays twice, then the next source, loop count 2
    // three times; the last source (loop count -1) jumps to its loop start, and a second end while
    // the jump waits is refused.
    Bytes ring(1000);
    STREAM_LOCK_CURSOR c{0, ring.data(), nullptr, 1000, 0, 0, 0, 1000, 0};
    // With a background play it is the last source's own loop count of -1, not the play type, that
    // leads to the jump.
    r->stream.lastPlayType = SOUND_PLAY_BACKGROUND;
    // The jump goes to sample 7, which appears in the table as decodePos 28, at 4 bytes a frame.
    r->stream.sources[2].loopStartSample = 7;
    // Each row is the state after one source end. Source 0 needs two ends to move on (repeat 1,
    // then source 1 with repeat 0) and source 1 three. In source 2 the sixth end sets the jump,
    // and the seventh returns -1 but still raises the repeat counter to 2.
    struct Step {
        int source, repeat, result, jump;
        int64_t decodePos;
    } steps[] = {{0, 1, 0, 0, 0}, {1, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, {1, 2, 0, 0, 0},
                 {2, 0, 0, 0, 0}, {2, 1, 0, 1, 28}, {2, 2, -1, 1, 28}};
    for (const Step &s : steps) {
        EXPECT_EQ(AdvanceStreamSource(r, &c, 0), s.result);
        EXPECT_EQ(r->stream.currentSource, s.source);
        EXPECT_EQ(r->stream.repeatCounter, s.repeat);
        EXPECT_EQ(r->stream.jumpPending, s.jump);
        EXPECT_EQ(r->stream.decodePos, s.decodePos);
    }
    EXPECT_EQ(SeekStreamSound(0, h), -1) << "a stream of several sources cannot seek";
}

TEST_F(SoundLoadPlay, ASharedRingSoundsOneHandleAtATime) {
    const Bytes a = WaveFile(2, 44100, 44100);
    SOUND_LOAD_PARAMS b = Defaults();
    // Both handles have to be streams to share a ring; a sound of one second would otherwise be
    // loaded into memory.
    b.dataKind = 2;
    const int first = LoadSoundMemImageIntoHandle(&b, 1, -1, a.data(), int64_t(a.size()), 1, -1, 0, 0);
    // The argument after the buffer count pair names the handle whose ring is shared. shareCount
    // on that handle counts the others that use it, hence 1 and not 2.
    const int second = LoadSoundMemImageIntoHandle(&b, 1, -1, a.data(), int64_t(a.size()), 1, first, 0, 0);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_EQ(Rec(second)->stream.sharedStreamHandle, first);
    EXPECT_EQ(Rec(first)->stream.shareCount, 1);
    ASSERT_EQ(PlaySoundHandle(first, SOUND_PLAY_LOOP, 1), 0);
    EXPECT_EQ(IsSoundHandlePlaying(first), 1);
    EXPECT_EQ(PlayStreamSoundHandle(first, SOUND_PLAY_LOOP, 0), -1) << "already playing, fromTop 0";
    ASSERT_EQ(PlaySoundHandle(second, SOUND_PLAY_BACKGROUND, 1), 0);
    EXPECT_EQ(IsSoundHandlePlaying(second), 1);
    EXPECT_EQ(IsSoundHandlePlaying(first), 0) << "playing the second stopped the first";
    EXPECT_EQ(StopSoundHandle(first, 0), 0);
    EXPECT_EQ(IsSoundHandlePlaying(second), 1) << "a stop of a handle not sounding leaves the ring";
    // The owner is deleted first on purpose. A result of 0 means the deletion was accepted; the
    // record must live on until the second handle no longer needs the ring.
    EXPECT_EQ(DeleteTypedHandle(first), 0);
    EXPECT_NE(GetHandleRecord(first), nullptr) << "kept while the second shares its ring";
    EXPECT_EQ(DeleteTypedHandle(second), 0);
    EXPECT_EQ(GetHandleRecord(first), nullptr) << "the last sharer's deletion deletes it";
}

TEST_F(SoundLoadPlay, ConvertingKeepsTheValueSettingsAndTheKeepFlag) {
    const Bytes wave = WaveFile(2, 44100, 44100);
    SOUND_LOAD_PARAMS b = Defaults();
    b.keepOnDeleteAll = 1;
    const int h = LoadSoundMemImageIntoHandle(&b, 1, -1, wave.data(), int64_t(wave.size()), 1, -1, 0, 0);
    ASSERT_GE(h, 0);
    // All of these are set while the sound is still in memory, so the values read after the
    // conversion can only have been carried over.
    SetSoundHandleVolume(8000, h);
    SetSoundHandlePan(-3000, h);
    SetSoundHandleFrequency(44100, h);
    SetSoundCurrentPosition(4000, h);
    const int handles = GetHandleCount(HANDLE_TYPE_SOUND);
    // Giving a memory sound a loop start converts it to a stream under the same handle number. The
    // unchanged handle count shows that no helper handle is left, and the record is looked up only
    // after the conversion.
    ASSERT_EQ(SetSoundLoopStartSample(500, h), 0);
    EXPECT_EQ(GetHandleCount(HANDLE_TYPE_SOUND), handles);
    SOUND_HANDLE_DATA *r = Rec(h);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, SOUND_KIND_STREAM);
    EXPECT_EQ(r->keepOnDeleteAll, 1) << "the stream keeps the keep flag";
    EXPECT_EQ(r->stream.sources[0].loopStartSample, 500);
    EXPECT_EQ(r->stream.sources[0].loopCount, -1);
    EXPECT_EQ(GetSoundHandleChannelVolume(0, h), 8000);
    EXPECT_EQ(GetSoundHandlePan(h), -3000);
    EXPECT_EQ(GetSoundHandleFrequency(h), 44100);
    EXPECT_EQ(GetSoundCurrentPosition(h), 4000);
    DeleteAllSoundHandles();
    EXPECT_NE(Rec(h), nullptr) << "kept by DeleteAllSoundHandles";

    // A memory sound whose data cannot become a stream stays whole. The layer's own decoders read
    // no PCM retagged as MP3; the system's (on Windows) find MP3 frames in what they are given and
    // may make a stream of it.
    const int m = LoadSoundHandleFromMemImage(wave.data(), int64_t(wave.size()), 1, -1);
    Rec(m)->waveFormat.formatTag = 0x55;
    const int converted = ConvertToStreamSound(m);
#ifdef _WIN32
    // Where the conversion succeeds, the test ends here, since the checks below describe a refused
    // one.
    if (converted == 0) {
        EXPECT_EQ(Rec(m)->kind, SOUND_KIND_STREAM);
        return;
    }
#endif
    EXPECT_EQ(converted, -1);
    EXPECT_EQ(Rec(m)->kind, SOUND_KIND_MEMORY);
    EXPECT_EQ(Rec(m)->bufferCount, 1);
    // `handles` already counts the converted stream that DeleteAllSoundHandles kept; the 1 more is
    // the refused memory sound itself.
    EXPECT_EQ(GetHandleCount(HANDLE_TYPE_SOUND), handles + 1) << "the half-built stream is gone";
}

// Streams played through the capture back end equal the decoded data sample for sample, over 60 s
// with loop jumps, repeats of the list and the end of the data.
TEST_F(SoundLoadPlay, StreamsAreSampleExactToTheDecodedData) {
    Bytes ogg;
    ASSERT_TRUE(LoadSoundData("vorbis-stereo.ogg", &ogg)); // LOOPSTART=44100, LOOPLENGTH=88200
    MemoryConverter decoder(ogg);
    ASSERT_TRUE(decoder.Opened());
    const Bytes decoded = decoder.Whole();
    const Bytes wave = WaveFile(2, 44100, 44100 * 3);
    const Bytes pcm = PcmOf(wave);
    TempFolder dir;
    dir.Write("file.wav", std::string(wave.begin(), wave.end()));
    // Bytes, not frames: 60 seconds at 4 bytes a frame make 10,584,000.
    const size_t sixty = 44100 * 60 * 4;

    struct Case {
        const char *name;
        int kind, playType;
        // Loop points here are samples, while Looped takes bytes, hence the factor 4 in the
        // expected data: 20000 and 100000 become 80000 and 400000.
        int64_t loopStart, loopEnd; // samples set after the load; -1 none
        Bytes expected;
    } cases[] = {
        {"Vorbis loop tags", 2, SOUND_PLAY_BACKGROUND, -1, -1, Looped(decoded, sixty, 44100 * 4, 132300 * 4)},
        {"WAVE file stream with loop points", 3, SOUND_PLAY_BACKGROUND, 1000, 50000,
         Looped(pcm, sixty, 1000 * 4, 50000 * 4)},
        {"WAVE image repeated by play type 3", 2, SOUND_PLAY_LOOP, -1, -1, Looped(pcm, sixty, 0, pcm.size())},
        {"memory sound turned stream", 0, SOUND_PLAY_BACKGROUND, 20000, 100000, Looped(pcm, sixty, 80000, 400000)},
    };
    for (Case &c : cases) {
        SOUND_LOAD_PARAMS b = Defaults();
        b.dataKind = c.kind;
        // The first letter of the case's name picks the Ogg data. A new case whose name starts
        // with V would load the Ogg image and not file.wav.
        const bool vorbis = c.name[0] == 'V';
        const int h = vorbis ? LoadSoundMemImageIntoHandle(&b, 1, -1, ogg.data(), int64_t(ogg.size()), 1, -1, 0, 0)
                             : LoadSoundHandleFromFile(&b, U16(dir.Utf8() + "file.wav").c_str(), 1, -1, 0, 0);
        ASSERT_GE(h, 0) << c.name;
        // For the case of kind 0 this call also turns the memory sound into a stream; the others
        // are streams already.
        if (c.loopStart >= 0) {
            ASSERT_EQ(SetSoundLoopSamples(c.loopStart, c.loopEnd, h), 0) << c.name;
        }
        ASSERT_EQ(PlaySoundHandle(h, c.playType, 1), 0) << c.name;
        // 2,646,000 frames, or 6000 turns of 441. A gap, a repeated piece or a late jump in any
        // turn shifts the output and shows up as a first difference.
        const Bytes out = CaptureTurns(int(sixty / 4));
        EXPECT_EQ(FirstDifference(out, c.expected), -1) << c.name;
        EXPECT_EQ(IsSoundHandlePlaying(h), 1) << c.name;
        DeleteTypedHandle(h);
    }

    // A background play without loops ends: the data, then silence, then the stream stops at its top.
    SOUND_LOAD_PARAMS b = Defaults();
    b.dataKind = 2;
    const int h = LoadSoundHandleFromFile(&b, U16(dir.Utf8() + "file.wav").c_str(), 1, -1, 0, 0);
    ASSERT_EQ(PlaySoundHandle(h, SOUND_PLAY_BACKGROUND, 1), 0);
    // Four seconds for three seconds of data: the stream needs turns after its last sample to play
    // silence, notice the end, stop and go back to position 0.
    const Bytes out = CaptureTurns(44100 * 4);
    EXPECT_EQ(FirstDifference(Bytes(out.begin(), out.begin() + long(pcm.size())), pcm), -1);
    EXPECT_EQ(Bytes(out.begin() + long(pcm.size()), out.begin() + long(pcm.size()) + 22048), Bytes(22048, 0));
    EXPECT_EQ(IsSoundHandlePlaying(h), 0);
    EXPECT_EQ(Rec(h)->stream.active, 0);
    EXPECT_EQ(GetSoundCurrentPosition(h), 0);
    // One frame beyond the data is refused, while the seek after it works on a stopped stream:
    // 4000 bytes is frame 1000.
    EXPECT_EQ(SeekStreamSound(int64_t(pcm.size()) + 4, h), -1) << "past the end";
    EXPECT_EQ(SeekStreamSound(4000, h), 0);
    EXPECT_EQ(GetSoundCurrentPosition(h), 4000);
}
