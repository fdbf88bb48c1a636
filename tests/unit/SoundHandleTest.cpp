// Sound handles and the sound system's start and end: handle types, tables and defaults, buffers
// of a handle, duplicates sharing wave data, deletion by filter, the play query while paused, the
// dump line, stops, the delete callbacks of the three types, the order of the end, tone buffers,
// the capture header and the service entries.
#include "unit/LogCapture.h"
#include "unit/SoundSystemTestUtil.h"
#include "unit/TempFolder.h"

#include "MdClock.h"
#include "MdMediaServices.h"
#include "MdPlatformFile.h"
#include "MdSoundLoad.h"
#include "MdSoundPlay.h"
#include "MdSoundServices.h"
#include "WaveWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// This file's own names, apart from those of the other files in its unity group.
namespace file_SoundHandleTest {
// The temporary folder of TempFolder.h, not filetest's that other files of the group may use.
using ::TempFolder;

using namespace soundtest;

namespace {

// The fixture for tests that need the system's own mixing: the start test finds ownMixing at 1
// after StartSound. Buffer positions and captured samples can then be checked frame by frame.
class SoundHandles : public SoundSystemTest {
protected:
    void SetUp() override { StartSound(); }
};

// The fixture for tests of what reaches the back end. StartRecording puts RecordingBackEnd behind
// the buffers, which keeps the names of the calls it gets until Take fetches them, and can be told
// to fail a call by its name.
class SoundHandlesForwarded : public SoundSystemTest {
protected:
    void SetUp() override { StartRecording(); }
};

// One channel of 16 bits makes a frame 2 bytes, so the 400 bytes asked for in the buffer tests are
// 200 frames.
const SOUND_WAVE_FORMAT kMono16 = PcmFormat(1, 16, 44100);

// Frame i holds (i + 1) * step, so the first frame already differs from silence and each value
// tells its frame. The last value, frames * step, has to fit 16 bits where it is encoded so:
// Ramp(50, 300) ends at 15000.
std::vector<int32_t> Ramp(int frames, int32_t step) {
    std::vector<int32_t> v(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) v[size_t(i)] = (i + 1) * step;
    return v;
}

// A stream handle as the stream loader makes it (one buffer, on the stream list).
int MakeStreamHandle(uint32_t bytes = 4000) {
    // Callers get -1 both when no handle can be made and when its buffer cannot, so one check
    // covers the two.
    const int h = CreateSoundHandle(0, 0, 0);
    if (h < 0) return -1;
    if (CreateSoundHandleBuffers(&kMono16, bytes, SOUND_KIND_STREAM, 1, h, -1, 0) != 0) return -1;
    return h;
}

// Makes a soft sound of either sort with something in it for the delete callback to deal with:
// plain data gets a sample block, a player gets a filled ring, an output buffer and a place on the
// player list.
int MakeSoftSound(int isPlayer) {
    const int h = CreateTypedHandle(HANDLE_TYPE_SOFTSOUND, 0, -1);
    SOFT_SOUND_DATA *r = reinterpret_cast<SOFT_SOUND_DATA *>(GetHandleRecord(h));
    r->isPlayer = isPlayer;
    if (!isPlayer) {
        // Taken from the library's allocator, so that GetLibAllocCount shows whether the deletion
        // gave it back.
        r->samples = LIB_ALLOC(400);
        return h;
    }
    // The ring has to be initialised before the write, and the record is linked to the player list
    // only once ring and buffer are set up.
    InitRingBuffer(&r->ring);
    const char bytes[100] = {};
    WriteRingBuffer(&r->ring, bytes, 100);
    EXPECT_EQ(CreateOutputBuffer(&r->buffer, 4000, &kMono16, nullptr, 0), 0);
    // The player list is changed under the lock of the soft sound type, which is held from here to
    // the return.
    LIB_CS_GUARD(&g_HandleTypes[HANDLE_TYPE_SOFTSOUND].lock);
    LinkHandleListNode(&g_SoundSystem.softPlayerListHead, &r->playerNode, h, r);
    return h;
}

// A deleted handle has no record any more, so this tells which handles survived a deletion.
bool Valid(int handle) { return GetHandleRecord(handle) != nullptr; }

} // namespace

TEST_F(SoundHandles, TheStartSetsUpTypesTablesAndDefaults) {
    const SOUND_SYSTEM_DATA &s = g_SoundSystem;
    EXPECT_EQ(s.initialised, 1);
    EXPECT_EQ(s.outputFrequency, 44100);
    struct {
        int type, maxCount;
        const char16_t *name;
    } types[] = {{HANDLE_TYPE_SOUND, 32768, u"Sound"}, {HANDLE_TYPE_SOFTSOUND, 8192, u"SoftSound"},
                 {HANDLE_TYPE_MUSIC, 256, u"Music"}};
    for (const auto &t : types) {
        EXPECT_EQ(g_HandleTypes[t.type].registered, 1) << t.type;
        EXPECT_EQ(g_HandleTypes[t.type].maxCount, t.maxCount) << t.type;
        EXPECT_EQ(std::u16string(g_HandleTypes[t.type].nameUtf16), t.name) << t.type;
    }

    // The table holds one turn in 65536 steps with an amplitude of 16384: index 16384 is a quarter
    // turn, 32768 a half and 49152 three quarters. Index 8192 is an eighth of a turn, where 16384
    // * 0.70711 = 11585.2.
    EXPECT_EQ(s.sineTable[0], 0);
    EXPECT_EQ(s.sineTable[16384], 16384);
    EXPECT_EQ(s.sineTable[32768], 0);
    EXPECT_EQ(s.sineTable[49152], -16384);
    EXPECT_EQ(s.sineTable[8192], 11585) << "16384 sin(pi/4), truncated";
    // Neighbours may be equal, since the steps near the peak are smaller than one and vanish in
    // whole numbers.
    for (int i = 1; i < 16384; ++i) ASSERT_LE(s.sineTable[i - 1], s.sineTable[i]) << "rises over the first quarter";
    // The four entries fit index * 257 - 32768, which reaches both ends of the 16-bit range: 255 *
    // 257 - 32768 = 32767. The middle does not fall on 0, as 128 gives 128 and 127 gives -129.
    struct {
        int index, value;
    } pcm8[] = {{0, -32768}, {255, 32767}, {128, 128}, {127, -129}};
    for (const auto &c : pcm8) EXPECT_EQ(s.pcm8To16Table[c.index], c.value) << c.index;

    EXPECT_EQ(s.listener.front[2], 1.0f);
    // The cone angles are kept in radians; 150 degrees are about 2.618 and 330 degrees about
    // 5.760.
    EXPECT_NEAR(s.listener.innerAngle, 150.0 * 3.14159265358979 / 180.0, 1e-6);
    EXPECT_NEAR(s.listener.outerAngle, 330.0 * 3.14159265358979 / 180.0, 1e-6);
    EXPECT_EQ(s.listener.innerVolume, 1.0f);
    EXPECT_EQ(s.listener.outerVolume, 0.75f);
    EXPECT_EQ(s.defaultLoadParams.dataKind, 0);
    EXPECT_EQ(s.defaultLoadParams.pitchShiftRate, 1.0f);
    EXPECT_EQ(s.defaultLoadParams.lengthStretchRate, 1.0f);
    EXPECT_EQ(s.defaultLoadParams.decoderSettingA, 2);
    EXPECT_EQ(s.ownMixing, 1);
    EXPECT_EQ(s.limiterRelease, 22050) << "half the output rate";
    for (const TONE_BUFFER &t : s.tones) {
        EXPECT_EQ(t.buffer.valid, 1);
        // The length counts frames, so each tone ring holds half a second at 44100 Hz.
        EXPECT_EQ(t.buffer.length, 22050);
        EXPECT_EQ(t.buffer.format.samplesPerSec, 44100u);
        EXPECT_EQ(t.buffer.format.channels, 1);
        EXPECT_EQ(t.buffer.pan, 0);
    }

    // The handle is made before the second start, so that a start which set the tables up anew
    // would be noticed by its loss.
    const int h = CreateSoundHandle(0, 0, 0);
    EXPECT_EQ(InitSoundSystem(), -1) << "a second start";
    EXPECT_TRUE(Valid(h)) << "and it changed nothing";
    const SOUND_HANDLE_DATA *r = GetSoundHandleData(h, 0);
    EXPECT_EQ(r->channelVolume255[7], 255);
    EXPECT_EQ(r->radius3D, 14.0f);
    // A handle without a sound has no rate yet; the duplicates of a loaded sound below show 44100
    // here.
    EXPECT_EQ(r->frequency, 0);
}

// A plain TEST, because the fixtures would have started the system before the output could be
// taken away.
TEST(SoundSystemStart, WithoutAnOutputTheStartFailsAndEndsAgain) {
    LogCapture log;
    InstallSoundOutput(nullptr);
    // Counted before the failed start, so whatever that start had allocated by the time it failed
    // must be freed again, and so must all that the second, working start allocates.
    const int before = GetLibAllocCount();
    EXPECT_EQ(InitSoundSystem(), -1);
    EXPECT_EQ(g_SoundSystem.initialised, 0);
    EXPECT_EQ(g_HandleTypes[HANDLE_TYPE_SOUND].registered, 0) << "the types went with the failed start";
    EXPECT_EQ(GetLibAllocCount(), before);
    // With the handle type unregistered, both making a handle and deleting all of them report
    // failure instead of finding an empty table.
    EXPECT_EQ(CreateSoundHandle(0, 0, 0), -1);
    EXPECT_EQ(DeleteAllSoundHandles(), -1);
    EXPECT_EQ(EndSoundSystem(), 0) << "an end after a failed start does no harm";
    EXPECT_TRUE(log.Contains("サウンド関連の終了処理... 完了"));

    // Started again with an output, it works.
    zvtools::InstallSoundCapture();
    EXPECT_EQ(InitSoundSystem(), 0);
    EXPECT_GE(CreateSoundHandle(0, 0, 0), 0);
    EXPECT_EQ(EndSoundSystem(), 0);
    zvtools::RemoveSoundCapture();
    EXPECT_EQ(GetLibAllocCount(), before);
}

// The count of a memory sound is held to 1 to 10, so 11 gives 10 and 0 gives 1. A stream gets one
// buffer whatever is asked, and an unknown kind is refused and leaves the handle with none.
TEST_F(SoundHandles, BuffersOfAHandleByKindAndCount) {
    struct {
        const char *what;
        int kind, count, result, buffers;
    } cases[] = {
        {"memory, 3", SOUND_KIND_MEMORY, 3, 0, 3},   {"memory, 11", SOUND_KIND_MEMORY, 11, 0, 10},
        {"memory, 0", SOUND_KIND_MEMORY, 0, 0, 1},   {"stream", SOUND_KIND_STREAM, 5, 0, 1},
        {"kind 2", 2, 1, -1, 0},
    };
    for (const auto &c : cases) {
        const int h = CreateSoundHandle(0, 0, 0);
        // The -1 after the handle stands where a source handle can be named whose data is to be
        // shared; here there is none.
        EXPECT_EQ(CreateSoundHandleBuffers(&kMono16, 400, c.kind, c.count, h, -1, 0), c.result) << c.what;
        SOUND_HANDLE_DATA *r = GetSoundHandleData(h, 0);
        EXPECT_EQ(r->bufferCount, c.buffers) << c.what;
        for (int i = 1; i < r->bufferCount; ++i)
            EXPECT_EQ(r->buffers[i].memory, r->buffers[0].memory) << c.what << ": duplicates share the data";
        if (c.kind == SOUND_KIND_STREAM) {
            // Each case deletes its handle before the next, so the list holds this node alone and
            // the head must point straight to it.
            EXPECT_EQ(g_SoundSystem.streamListHead.next, &r->stream.streamListNode) << "on the stream list";
        }
        EXPECT_EQ(DeleteTypedHandle(h), 0);
    }
    // The list runs between a fixed head and a fixed tail, so it is empty when the head's next is
    // the tail.
    EXPECT_EQ(g_SoundSystem.streamListHead.next, &g_SoundSystem.streamListTail) << "deletion left the list";

    const int h = CreateSoundHandle(0, 0, 0);
    // A handle takes its buffers once: the second call has to fail without touching the two made
    // here.
    ASSERT_EQ(CreateSoundHandleBuffers(&kMono16, 400, SOUND_KIND_MEMORY, 2, h, -1, 0), 0);
    LogCapture log;
    EXPECT_EQ(CreateSoundHandleBuffers(&kMono16, 400, SOUND_KIND_MEMORY, 2, h, -1, 0), -1) << "buffers exist";
    EXPECT_TRUE(log.Contains("DirectSoundBuffer の作成に失敗しました"));
    EXPECT_EQ(GetSoundHandleData(h, 0)->bufferCount, 2) << "the buffers it had stay";
    const int stream = MakeStreamHandle();
    // The target is a fresh handle without buffers, so the refusal can only come from the stream
    // named as source.
    EXPECT_EQ(CreateSoundHandleBuffers(&kMono16, 400, SOUND_KIND_MEMORY, 1, CreateSoundHandle(0, 0, 0), stream, 0), -1)
        << "a stream is no source";
    EXPECT_EQ(CreateSoundHandleBuffers(&kMono16, 400, SOUND_KIND_MEMORY, 1, 12345, -1, 0), -1) << "a bad handle";
}

// The copy's buffer count comes from the request and not from the source, which has one buffer in
// the memory cases. It is capped at 10, and a 3-D sound gets one even when 4 are asked for. A
// stream cannot be duplicated.
TEST_F(SoundHandles, DuplicatesByKindAndCount) {
    const std::vector<uint8_t> pcm = EncodePcm(Ramp(100, 50), 16);
    struct {
        const char *what;
        int stream, is3D, count, buffers;
    } cases[] = {
        {"a stream sound", 1, 0, 2, -1}, {"15 buffers", 0, 0, 15, 10}, {"a 3-D sound", 0, 1, 4, 1},
        {"2 buffers", 0, 0, 2, 2},
    };
    for (const auto &c : cases) {
        // The arguments after the samples are the buffer count, the flag that keeps a handle when
        // all are deleted, and the 3-D flag. The keep flag is set so that its copying can be seen
        // below.
        const int source = c.stream ? MakeStreamHandle() : MakeMemorySound(kMono16, pcm, 1, 1, c.is3D);
        ASSERT_GE(source, 0) << c.what;
        const int copy = DuplicateSoundHandle(source, c.count);
        if (c.buffers < 0) {
            EXPECT_EQ(copy, -1) << c.what;
            continue;
        }
        ASSERT_GE(copy, 0) << c.what;
        const SOUND_HANDLE_DATA *r = GetSoundHandleData(copy, 0);
        EXPECT_EQ(r->bufferCount, c.buffers) << c.what;
        EXPECT_EQ(r->keepOnDeleteAll, 1) << c.what << ": the flags come along";
        EXPECT_EQ(r->is3D, c.is3D) << c.what;
        EXPECT_EQ(r->frequency, 44100) << c.what;
        // The source and its copy hold the data together. Each case makes a source of its own, so
        // the count starts afresh and does not grow from case to case.
        EXPECT_EQ(*r->dataRefCount, 2) << c.what;
    }
}

TEST_F(SoundHandles, DeletingTheSourceFirstLeavesTheDuplicatePlayable) {
    const int before = GetLibAllocCount();
    const std::vector<int32_t> values = Ramp(50, 300);
    const int source = MakeMemorySound(kMono16, EncodePcm(values, 16));
    const int copy = DuplicateSoundHandle(source, 1);
    ASSERT_GE(copy, 0);
    // The address is compared, not the content: equal bytes at two addresses would mean that the
    // wave data had been copied.
    const void *data = GetSoundHandleData(copy, 0)->data;
    EXPECT_EQ(data, GetSoundHandleData(source, 0)->data) << "one copy of the wave data";
    EXPECT_EQ(DeleteTypedHandle(source), 0);
    // The count drops from 2 to 1 with the source, so the data must outlive it until the copy is
    // deleted too.
    EXPECT_EQ(*GetSoundHandleData(copy, 0)->dataRefCount, 1);
    ASSERT_EQ(PlayOutputBuffer(BufferOf(copy), 0), 0);
    // The capture is interleaved stereo, so element 2 * i is the left sample of frame i. At the
    // output's own rate and full volume the mono ramp must arrive there unchanged.
    const std::vector<double> out = Capture(50);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(out[size_t(2 * i)], values[size_t(i)]) << i;
    EXPECT_EQ(DeleteTypedHandle(copy), 0);
    EXPECT_EQ(GetLibAllocCount(), before) << "the data went with the last handle";
}

TEST_F(SoundHandles, DeleteAllKeepsKeptHandlesAndOtherTypes) {
    const int plain = MakeMemorySound(kMono16, EncodePcm(Ramp(10, 1), 16));
    // The last argument sets the keep flag, the one difference from the plain sound above it.
    const int kept = MakeMemorySound(kMono16, EncodePcm(Ramp(10, 1), 16), 1, 1);
    const int stream = MakeStreamHandle();
    const int soft = MakeSoftSound(0);
    const int music = CreateTypedHandle(HANDLE_TYPE_MUSIC, 0, -1);
    EXPECT_EQ(reinterpret_cast<MUSIC_HANDLE_DATA *>(GetHandleRecord(music))->volume, 255);
    // This reaches handles of the sound type only, streams among them, and passes over those with
    // the keep flag. Soft sounds and music have types of their own and stay.
    EXPECT_EQ(DeleteAllSoundHandles(), 0);
    EXPECT_FALSE(Valid(plain));
    EXPECT_FALSE(Valid(stream));
    EXPECT_TRUE(Valid(kept));
    EXPECT_TRUE(Valid(soft));
    EXPECT_TRUE(Valid(music));
}

// While a buffer is marked as paused, the answer is what was noted at the pause, whatever the
// buffer does: the case 1, 0, 1 gives 0 though it plays. Without the mark the note is ignored and
// the buffer itself decides. The second buffer is used, so the query must look beyond the first.
TEST_F(SoundHandles, APausedHandleReportsTheStateItHadWhenPaused) {
    const int h = MakeMemorySound(kMono16, EncodePcm(Ramp(100, 1), 16), 2);
    SOUND_HANDLE_DATA *r = GetSoundHandleData(h, 0);
    struct {
        int paused, wasPlaying, bufferPlays, result;
    } cases[] = {{1, 1, 0, 1}, {1, 0, 1, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}};
    for (const auto &c : cases) {
        r->pausedByDeactivation[1] = c.paused;
        r->wasPlayingWhenPaused[1] = c.wasPlaying;
        if (c.bufferPlays) PlayOutputBuffer(&r->buffers[1], 1);
        else StopOutputBuffer(&r->buffers[1], 0);
        EXPECT_EQ(IsSoundHandlePlaying(h), c.result) << c.paused << c.wasPlaying << c.bufferPlays;
    }
    EXPECT_EQ(IsSoundHandlePlaying(h + 1), -1);
    const int stream = MakeStreamHandle();
    EXPECT_EQ(IsSoundHandlePlaying(stream), 0);
    PlayOutputBuffer(BufferOf(stream), 1);
    EXPECT_EQ(IsSoundHandlePlaying(stream), 1);
    // The note of having played is left at 0, so the mark alone turns the answer for the stream to
    // 0 while its buffer still runs.
    GetSoundHandleData(stream, 0)->pausedByDeactivation[0] = 1;
    EXPECT_EQ(IsSoundHandlePlaying(stream), 0) << "paused while it was not playing";
}

TEST_F(SoundHandles, TheDumpLineCountsSamples) {
    LogCapture log;
    // The samples in the line are frames: 44100 bytes at 4 bytes a frame of 16-bit stereo make
    // 11025.
    const int h = MakeMemorySound(PcmFormat(2, 16, 44100), std::vector<uint8_t>(44100, 0));
    EXPECT_EQ(DumpSoundHandle(GetHandleRecord(h)), 0);
    EXPECT_TRUE(log.Contains("Type:Normal SamplePerSec:44100 BitsPerSample:16 Channels:2 Samples:11025")) << log.Bytes();
    const int stream = MakeStreamHandle();
    // Set apart from the 16-bit 44100 Hz format of its buffer, so the line shows that a stream
    // reports the format of its wave data.
    GetSoundHandleData(stream, 0)->waveFormat = PcmFormat(1, 8, 22050);
    EXPECT_EQ(DumpSoundHandle(GetHandleRecord(stream)), 0);
    EXPECT_TRUE(log.Contains("Type:Stream SamplePerSec:22050 BitsPerSample:8 Channels:1")) << log.Bytes();
}

TEST_F(SoundHandles, StopsInBothModes) {
    const int h = MakeMemorySound(kMono16, EncodePcm(Ramp(100, 10), 16), 3);
    SOUND_HANDLE_DATA *r = GetSoundHandleData(h, 0);
    // One buffer loops, one plays once and the middle one is idle, so the stop meets all three
    // states.
    PlayOutputBuffer(&r->buffers[0], 1);
    PlayOutputBuffer(&r->buffers[2], 0);
    // The stop has to clear these marks as well. Left set, they would make IsSoundHandlePlaying
    // answer 1 for a sound that was stopped.
    for (int i = 0; i < 3; ++i) r->pausedByDeactivation[i] = r->wasPlayingWhenPaused[i] = 1;
    EXPECT_EQ(StopSoundHandle(h, 0), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(IsOutputBufferPlaying(&r->buffers[i]), 0) << i;
        EXPECT_EQ(r->pausedByDeactivation[i], 0) << i;
        EXPECT_EQ(r->wasPlayingWhenPaused[i], 0) << i;
    }

    // Mode 1: the looping buffer plays on to its end, without its loop.
    PlayOutputBuffer(&r->buffers[0], 1);
    // Thirty of the 100 frames are played before the stop, so the 70 captured after it bring the
    // buffer exactly to its end.
    Capture(30);
    EXPECT_EQ(StopSoundHandle(h, 1), 0);
    EXPECT_EQ(r->buffers[0].loop, 0);
    EXPECT_EQ(IsSoundHandlePlaying(h), 1);
    EXPECT_EQ(r->buffers[0].mixPosition, 30) << "from where it stood";
    Capture(70);
    EXPECT_EQ(IsSoundHandlePlaying(h), 0) << "ended at its end";
    EXPECT_EQ(StopSoundHandle(h + 1, 0), -1);

    const int stream = MakeStreamHandle();
    PlayOutputBuffer(BufferOf(stream), 1);
    EXPECT_EQ(StopSoundHandle(stream, 0), 0);
    EXPECT_EQ(IsSoundHandlePlaying(stream), 0);
}

TEST_F(SoundHandlesForwarded, ModeOneStopsAndPlaysAgainWithoutTheLoop) {
    const int h = MakeMemorySound(kMono16, EncodePcm(Ramp(100, 10), 16), 2);
    SOUND_HANDLE_DATA *r = GetSoundHandleData(h, 0);
    PlayOutputBuffer(&r->buffers[1], 1);
    // Throws away the calls recorded while the sound was made and started, so that the next Take
    // holds those of the stop alone.
    RecordingBackEnd::Take();
    EXPECT_EQ(StopSoundHandle(h, 1), 0);
    // Both buffers are asked for their state, but only the one that plays is stopped and started
    // again, now without its loop.
    EXPECT_EQ(RecordingBackEnd::Take(), (std::vector<std::string>{"IsPlaying", "IsPlaying", "Stop", "Play"}));
    EXPECT_EQ(RecordingBackEnd::Of(&r->buffers[1])->loop, false);
    RecordingBackEnd::failing = {"IsPlaying"};
    EXPECT_EQ(StopSoundHandle(h, 0), -1) << "a buffer whose state cannot be had";
    // Cleared so that the calls made when the fixture ends do not fail too.
    RecordingBackEnd::failing.clear();
}

// The end works in stages: soft sounds with data, then players, then sounds without the keep flag,
// then the kept ones. Plain handles are watched through their delete notices and the other two
// through the release of their buffers.
TEST_F(SoundHandlesForwarded, TheEndDeletesUnkeptBeforeKeptAndSoftSoundsBeforePlayers) {
    const int kept = MakeMemorySound(kMono16, EncodePcm(Ramp(10, 1), 16), 1, 1);
    const int plain = MakeMemorySound(kMono16, EncodePcm(Ramp(10, 1), 16));
    const int player = MakeSoftSound(1);
    const int soft = MakeSoftSound(0);
    int plainGone = 0, softGone = 0;
    // The deletion writes -1 into the variable given here, which is how the release callback below
    // can tell whether the handle is already gone.
    SetHandleDeleteNotify(plain, &plainGone);
    SetHandleDeleteNotify(soft, &softGone);
    // These two addresses lie in the handles' records and are only compared during the end, not
    // read through.
    const SOUND_OUTPUT_BUFFER *keptBuffer = BufferOf(kept);
    const SOUND_OUTPUT_BUFFER *playerBuffer =
        &reinterpret_cast<SOFT_SOUND_DATA *>(GetHandleRecord(player))->buffer;
    std::vector<std::string> order;
    RecordingBackEnd::onRelease = [&](SOUND_OUTPUT_BUFFER *b) {
        if (b == keptBuffer) order.push_back(plainGone == -1 ? "kept after plain" : "kept before plain");
        if (b == playerBuffer) order.push_back(softGone == -1 ? "player after soft" : "player before soft");
    };
    LogCapture log;
    // The end is run here and not left to the fixture, since the release callback and the delete
    // notices refer to locals of this test.
    EndSound();
    EXPECT_EQ(order, (std::vector<std::string>{"player after soft", "kept after plain"}));
    EXPECT_TRUE(log.Contains("サウンド関連の終了処理... 完了\r\n")) << "one line";
    EXPECT_EQ(g_HandleTypes[HANDLE_TYPE_SOUND].registered, 0);
    EXPECT_EQ(g_HandleTypes[HANDLE_TYPE_SOFTSOUND].registered, 0);
    EXPECT_EQ(g_HandleTypes[HANDLE_TYPE_MUSIC].registered, 0);
}

TEST_F(SoundHandles, SoftSoundCallbacksFreeWhatTheyHold) {
    const int before = GetLibAllocCount();
    const int player = MakeSoftSound(1);
    const int soft = MakeSoftSound(0);
    // Each filter is asked about a handle of the other sort, and answers 1 for it.
    EXPECT_EQ(SoftSoundDataFilter(GetHandleRecord(player)), 1);
    EXPECT_EQ(SoftSoundPlayerFilter(GetHandleRecord(soft)), 1);
    EXPECT_EQ(DeleteTypedHandle(player), 0);
    EXPECT_EQ(g_SoundSystem.softPlayerListHead.next, &g_SoundSystem.softPlayerListTail) << "left the player list";
    EXPECT_EQ(DeleteTypedHandle(soft), 0);
    EXPECT_EQ(GetLibAllocCount(), before);
}

TEST_F(SoundHandles, MusicDeletionLeavesNoCopyOfTheMusicInFreedMemory) {
    const int music = CreateTypedHandle(HANDLE_TYPE_MUSIC, 0, -1);
    // The cast fits because the handle was just made with the music type.
    MUSIC_HANDLE_DATA *m = reinterpret_cast<MUSIC_HANDLE_DATA *>(GetHandleRecord(music));
    const int size = 4096;
    // The block passes to the handle with midiData, so its deletion is what frees it and the test
    // does not.
    uint8_t *midi = static_cast<uint8_t *>(LIB_ALLOC(size));
    std::memset(midi, 0x5A, size);
    m->midiData = midi;
    m->midiDataSize = size;
    EXPECT_EQ(IsMusicHandlePlaying(music), 0);
    EXPECT_EQ(StopMusicHandle(music), 0);
    EXPECT_EQ(DeleteTypedHandle(music), 0);
    // The layer's own heap keeps a freed block's bytes until it is reused (past the heap's own
    // bookkeeping at its start): none of the music is left there.
    int left = 0;
    for (int i = 64; i < size; ++i) left += midi[i] == 0x5A;
    EXPECT_EQ(left, 0);
    EXPECT_EQ(IsMusicHandlePlaying(music), -1);
    EXPECT_EQ(StopMusic(), 0);
}

TEST_F(SoundHandles, ToneBuffersRefillFromTheirTable) {
    TONE_BUFFER &t = g_SoundSystem.tones[1];
    {
        LogCapture log;
        EXPECT_EQ(CreateToneBuffers(), -1) << "they exist";
        EXPECT_TRUE(log.Contains("BEEP音用のサウンドバッファの作成に失敗しました"));
    }
    EXPECT_EQ(RefillToneBuffer(1), -1) << "no table";
    EXPECT_EQ(RefillToneBuffer(3), -1);
    t.table = static_cast<int16_t *>(LIB_ALLOC(100 * 2));
    // Each entry is ten times its index, so a sample in the ring tells which table entry it came
    // from.
    for (int i = 0; i < 100; ++i) t.table[i] = int16_t(i * 10);
    t.tableLength = 100;
    // A refill writes 5512 frames, a quarter of the 22050 in the ring, and steps through the table
    // of 100 as it goes. From 0 and 0 it ends at 5512 and 5512 % 100 = 12. From 20000 and 40 it
    // ends at 25512 - 22050 = 3462 and 5552 % 100 = 52.
    struct {
        int32_t writePos, tableIndex, endPos, endIndex;
    } cases[] = {{0, 0, 5512, 12}, {20000, 40, 3462, 52}}; // the second wraps around the ring
    for (const auto &c : cases) {
        t.writePos = c.writePos;
        t.tableIndex = c.tableIndex;
        EXPECT_EQ(RefillToneBuffer(1), 0);
        EXPECT_EQ(t.writePos, c.endPos);
        EXPECT_EQ(t.tableIndex, c.endIndex);
        const int16_t *samples = reinterpret_cast<const int16_t *>(t.buffer.memory->data);
        for (int k = 0; k < 5512; ++k)
            ASSERT_EQ(samples[(c.writePos + k) % 22050], ((c.tableIndex + k) % 100) * 10) << k;
    }

    // The service refills a playing ring that runs short and does what is due.
    t.writePos = 0;
    PlayOutputBuffer(&t.buffer, 1);
    t.buffer.volume[0] = -3000;
    t.volumeRestorePending = 1;
    // Twenty milliseconds in the past is beyond the 16 that the stop test below uses as its limit,
    // so the restore is due at the first service.
    t.volumeRestoreTime = GetMillisecondCount() - 20;
    t.stopPending = 1;
    t.stopTime = GetMillisecondCount() + 100000;
    EXPECT_EQ(ServiceToneBuffers(), 0);
    EXPECT_EQ(t.writePos, 5512) << "refilled";
    EXPECT_EQ(t.buffer.volume[0], 0) << "volume restored";
    EXPECT_EQ(t.volumeRestorePending, 0);
    EXPECT_EQ(t.stopPending, 0) << "a due time ahead of the clock: the clock went backwards";
    EXPECT_EQ(IsOutputBufferPlaying(&t.buffer), 0) << "stopped";
    PlayOutputBuffer(&t.buffer, 1);
    // The time is read once and used for both stop cases, which sets them either side of the 16 ms
    // limit.
    const int32_t asked = GetMillisecondCount();
    t.stopPending = 1;
    t.stopTime = asked;
    EXPECT_EQ(ServiceToneBuffers(), 0);
    // On a slow machine 16 ms may pass during the service itself, and the stop would then be
    // rightly done, so the pending state is checked only if the time was shorter.
    if (GetMillisecondCount() - asked < 16) {
        EXPECT_EQ(t.stopPending, 1) << "not due yet";
    }
    t.stopTime = asked - 16;
    EXPECT_EQ(ServiceToneBuffers(), 0);
    EXPECT_EQ(t.stopPending, 0);
    EXPECT_EQ(IsOutputBufferPlaying(&t.buffer), 0) << "stopped when due";
    EXPECT_EQ(ReleaseToneBuffers(), 0);
    EXPECT_EQ(t.buffer.valid, 0);
    EXPECT_EQ(t.table, nullptr);
}

TEST(SoundCapture, TheCaptureHeaderAndItsCompletion) {
    uint8_t header[46];
    BuildSoundCaptureHeader(header, 10);
    // The header is 46 bytes, with a format chunk of 18. Ten frames of 16-bit stereo are 40 bytes
    // of data, and the RIFF size is 46 + 40 - 8 = 78. The rate bytes 0x44 0xAC are 44100, and 0x10
    // 0xB1 2 are 176400 bytes a second, four for each frame.
    const uint8_t expected[46] = {'R', 'I', 'F', 'F', 78, 0,  0,  0,   'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                  18,  0,   0,   0,   1,  0,  2,  0,   0x44, 0xAC, 0, 0,  0x10, 0xB1, 2, 0,
                                  4,   0,   16,  0,   0,  0,  'd', 'a', 't', 'a', 40, 0,  0,   0};
    EXPECT_EQ(std::vector<uint8_t>(header, header + 46), std::vector<uint8_t>(expected, expected + 46));

    EXPECT_EQ(FinishSoundCapture(), -1) << "no capture";
    TempFolder dir;
    void *file = PlatFileCreateNew((dir / "capture.wav").u16string().c_str(), nullptr);
    ASSERT_NE(file, nullptr);
    // Filled with one value from the start, header space included, so the completion has to write
    // all 46 header bytes itself and any sample it overwrote would show.
    std::vector<uint8_t> body(46 + 40, 0xEE);
    size_t written = 0;
    PlatFileWrite(file, body.data(), body.size(), &written);
    // Puts the system in the state of a running capture of 10 frames without recording any; the
    // completion takes the size for the header from captureSamples.
    g_SoundSystem.captureActive = 1;
    g_SoundSystem.captureSamples = 10;
    g_SoundSystem.captureFile = file;
    EXPECT_EQ(FinishSoundCapture(), 0);
    EXPECT_EQ(g_SoundSystem.captureActive, 0);
    const std::string read = dir.Read("capture.wav");
    const std::vector<uint8_t> bytes(read.begin(), read.end());
    ASSERT_EQ(bytes.size(), 86u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 46), std::vector<uint8_t>(expected, expected + 46));
    EXPECT_EQ(bytes[46], 0xEE) << "the samples stay";
}

TEST(SoundServices, TheLayersStartAndEndReachTheSoundSystem) {
    // The service table is global, so it is put back at the end for the tests that follow in the
    // same process.
    const MEDIA_SERVICES saved = g_MediaServices;
    InstallSoundServices();
    zvtools::InstallSoundCapture();
    const int before = GetLibAllocCount();
    // None of the calls in this test should give -9, so a call that came back with it would fail
    // its check.
    EXPECT_EQ(CALL_MEDIA_SERVICE(InitSoundSystem, -9), 0);
    EXPECT_EQ(g_SoundSystem.initialised, 1);
    EXPECT_EQ(CALL_MEDIA_SERVICE(EndMusicPlayback, -9), 0);

    // The pump's per-frame entries refill a stream to its end and take it off the playing list;
    // the pause entry pauses it.
    zvtools::WaveFileSpec spec;
    spec.channels = 1;
    const std::vector<uint8_t> wave = zvtools::BuildWaveFile(spec, std::vector<uint8_t>(8820, 1));
    SOUND_LOAD_PARAMS block;
    InitSoundLoadParams(&block);
    // Kind 2 loads the sound as a stream, which depends on the per-frame entries to be refilled.
    block.dataKind = 2;
    const int h = LoadSoundMemImageIntoHandle(&block, 1, -1, wave.data(), int64_t(wave.size()), 1, -1, 0, 0);
    ASSERT_EQ(PlaySoundHandle(h, SOUND_PLAY_BACKGROUND, 1), 0);
    EXPECT_EQ(CALL_MEDIA_SERVICE(PauseAllSounds, -9, 1), 0);
    EXPECT_EQ(IsOutputBufferPlaying(BufferOf(h)), 0);
    EXPECT_EQ(CALL_MEDIA_SERVICE(PauseAllSounds, -9, 0), 0);
    // At most 100 turns of 441 frames, one second at 44100 Hz, so a stream that never left the
    // list would fail the test and not hang it.
    for (int turn = 0; turn < 100 && GetSoundHandleData(h, 0)->inPlayingList; ++turn) {
        // The output has to move on before the services run, or they would find nothing played and
        // nothing to refill.
        zvtools::CaptureSoundFrames(441);
        EXPECT_EQ(CALL_MEDIA_SERVICE(ServiceStreamSounds, -9), 0);
        EXPECT_EQ(CALL_MEDIA_SERVICE(ServiceSoundCycles, -9), 0);
        EXPECT_EQ(CALL_MEDIA_SERVICE(ServicePlayingSoundList, -9), 0);
        EXPECT_EQ(CALL_MEDIA_SERVICE(ServiceDeleteAfterPlay, -9), 0);
        EXPECT_EQ(CALL_MEDIA_SERVICE(ServiceMusicState, -9), 0);
    }
    EXPECT_EQ(GetSoundHandleData(h, 0)->inPlayingList, 0) << "ended within a second";
    EXPECT_EQ(IsSoundHandlePlaying(h), 0);
    // The stream handle is still open here. The end has to delete it for the allocation count
    // below to match.
    EXPECT_EQ(CALL_MEDIA_SERVICE(TermSoundSystem, -9), 0);
    EXPECT_EQ(g_SoundSystem.initialised, 0);
    EXPECT_EQ(GetLibAllocCount(), before);
    zvtools::RemoveSoundCapture();
    g_MediaServices = saved;
}

} // namespace file_SoundHandleTest
