// Output buffers on both roads: own-mixed records (on the capture back end) and buffers forwarded
// to a back end (the recording one): setters and their limits, the volume and pan mapping of the
// own mixer, locks, shared wave memory, play positions from the device clock, and the 3-D setters.
#include "unit/SoundSystemTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

using namespace soundtest;

namespace {

// StartSound runs before each test, so a test can create and play buffers at once. Mixing is
// driven by Capture, which makes positions and samples exact instead of dependent on real time.
class OwnMixedBuffer : public SoundSystemTest {
protected:
    void SetUp() override { StartSound(); }
    // A fresh own-mixed buffer of `bytes` in `format` (released by the test).
    SOUND_OUTPUT_BUFFER Make(uint32_t bytes, const SOUND_WAVE_FORMAT &format, int is3D = 0) {
        // The record must start zeroed, because creation refuses one that is already valid.
        SOUND_OUTPUT_BUFFER b{};
        // EXPECT is used because the ASSERT macros need a function returning void. After a failed
        // creation the test therefore goes on with an invalid record.
        EXPECT_EQ(CreateOutputBuffer(&b, bytes, &format, nullptr, is3D), 0);
        return b;
    }
};

// Each forwarded call is logged by name. RecordingBackEnd::Take returns the log and empties it, so
// a test calls Take before a step to drop older entries and after it to see what that step caused.
class ForwardedBuffer : public SoundSystemTest {
protected:
    void SetUp() override { StartRecording(); }
};

// One frame is 2 channels x 2 bytes = 4 bytes, so 8000 bytes are 2000 frames.
const SOUND_WAVE_FORMAT kStereo16 = PcmFormat(2, 16, 44100);

} // namespace

TEST_F(OwnMixedBuffer, SettersStoreAndLimitAsTheyShould) {
    SOUND_OUTPUT_BUFFER b = Make(8000, kStereo16);
    // A pan is cut to -10000..10000 when stored, so the getter gives the limited value and not the
    // one passed in.
    struct {
        int32_t given, stored;
    } pans[] = {{20000, 10000}, {-20000, -10000}, {123, 123}, {-10000, -10000}};
    for (const auto &c : pans) {
        int32_t pan = 0;
        EXPECT_EQ(SetOutputBufferPan(&b, c.given), 0);
        EXPECT_EQ(GetOutputBufferPan(&b, &pan), 0);
        EXPECT_EQ(pan, c.stored) << c.given;
    }
    // Unlike the pan, a volume keeps its value even outside the useful range; the limit is applied
    // only when the gain is worked out from it.
    for (int32_t volume : {500, -20000, 0}) {
        // Starts at 1, which is none of the levels tried, so a getter that wrote nothing would
        // fail even for level 0.
        int32_t got = 1;
        EXPECT_EQ(SetOutputBufferVolume(&b, 3, volume), 0);
        EXPECT_EQ(GetOutputBufferVolume(&b, 3, &got), 0);
        EXPECT_EQ(got, volume) << "stored unchanged";
    }
    // The index is checked at both ends: 3 was accepted above, while 8 and -1 are refused.
    EXPECT_EQ(SetOutputBufferVolume(&b, 8, 0), -1);
    EXPECT_EQ(SetOutputBufferVolume(&b, -1, 0), -1);
    EXPECT_EQ(GetOutputBufferVolume(&b, 8, nullptr), -1);

    uint32_t hz = 0;
    // A frequency of 0 means the format's own rate. It is stored as -1, and the getter turns that
    // back into 44100.
    EXPECT_EQ(SetOutputBufferFrequency(&b, 0), 0);
    EXPECT_EQ(b.frequency, -1);
    EXPECT_EQ(GetOutputBufferFrequency(&b, &hz), 0);
    EXPECT_EQ(hz, 44100u) << "the format's rate";
    EXPECT_EQ(SetOutputBufferFrequency(&b, 22050), 0);
    EXPECT_EQ(GetOutputBufferFrequency(&b, &hz), 0);
    EXPECT_EQ(hz, 22050u);
    EXPECT_EQ(b.frequencySet, 1);
    EXPECT_EQ(b.resampling, 1);

    // Positions are given in bytes and must lie below the length. 7996 / 4 = 1999 is the last
    // frame, and the exact position takes the same value with no fraction left over.
    EXPECT_EQ(SetOutputBufferPosition(&b, 8000), -1) << "exactly the length";
    EXPECT_EQ(SetOutputBufferPosition(&b, 7996), 0) << "one block less";
    EXPECT_EQ(b.mixPosition, 1999);
    EXPECT_EQ(b.resamplePositionExact, 1999.0);
    EXPECT_EQ(ReleaseOutputBuffer(&b), 0);
    // The first release makes the record invalid, so a second release and any later play are
    // refused.
    EXPECT_EQ(ReleaseOutputBuffer(&b), -1) << "already released";
    EXPECT_EQ(PlayOutputBuffer(&b, 0), -1);
}

TEST_F(OwnMixedBuffer, PlayFieldsChangeOnlyUnderTheOwnMixLock) {
    // Each change runs on another thread while this one holds the own-mix lock, as the mixer does
    // for a whole block: nothing of it may show until the lock is let go, so a mix never sees a
    // frequency without its fraction, or half a gain and pan.
    SOUND_OUTPUT_BUFFER b = Make(8000, PcmFormat(2, 16, 22050));
    // 400 bytes are frame 100, so the position case below, which waits for frame 200, does not
    // start out already fulfilled.
    ASSERT_EQ(SetOutputBufferPosition(&b, 400), 0);
    // The order matters, since each check must be false before its change runs: the loop can only
    // be cleared after the looping play, and the stop needs a buffer that is playing.
    struct {
        const char *what;
        std::function<void()> change;
        std::function<bool()> changed;
    } cases[] = {
        {"frequency", [&] { SetOutputBufferFrequency(&b, 30000); }, [&] { return b.frequency == 30000; }},
        {"volume", [&] { SetOutputBufferVolume(&b, 0, -600); }, [&] { return b.gain != 1.0f; }},
        {"pan", [&] { SetOutputBufferPan(&b, 2500); }, [&] { return b.panFactor != 0.0f; }},
        {"play with loop", [&] { PlayOutputBuffer(&b, 1); }, [&] { return b.loop == 1 || b.playing == 1; }},
        {"loop cleared", [&] { PlayOutputBuffer(&b, 0); }, [&] { return b.loop == 0; }},
        {"position", [&] { SetOutputBufferPosition(&b, 800); }, [&] { return b.mixPosition == 200; }},
        {"stop", [&] { StopOutputBuffer(&b, 0); }, [&] { return b.playing == 0; }},
    };
    for (const auto &c : cases) {
        std::atomic<bool> done{false};
        // Declared outside the locked block so that it can be joined after the guard has gone.
        // Joining under the lock would deadlock, as the thread is waiting for that same lock.
        std::thread other;
        {
            LIB_CS_GUARD(&g_SoundSystem.ownMixLock);
            other = std::thread([&] {
                c.change();
                done = true;
            });
            // Gives the thread time to reach the lock. A thread that starts late can hide a
            // missing lock, but it cannot make correct code fail.
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            EXPECT_FALSE(done) << c.what << " went past the lock";
            EXPECT_FALSE(c.changed()) << c.what << " changed under a running mix";
        }
        // The join also makes the thread's writes visible here, so the fields can be read without
        // the lock.
        other.join();
        EXPECT_TRUE(c.changed()) << c.what;
    }
    ReleaseOutputBuffer(&b);
}

TEST_F(OwnMixedBuffer, CreationRefusesWhatTheMixerCannotRead) {
    // The raw initialisers give format tag, channels, rate, bytes per second, block alignment,
    // bits and extra size. The second case has an alignment of 1 where 2 channels x 2 bytes need
    // 4. The float case agrees with itself (44100 x 4 = 176400), so only its sample format can be
    // the reason to refuse it.
    struct {
        const char *what;
        SOUND_WAVE_FORMAT format;
        uint32_t bytes;
    } cases[] = {
        {"no block alignment", {1, 2, 44100, 0, 0, 16, 0}, 100},
        {"a block alignment that is not channels x bytes", {1, 2, 44100, 44100, 1, 16, 0}, 100},
        {"32-bit samples", PcmFormat(2, 32, 44100), 100},
        {"float samples", {3, 1, 44100, 176400, 4, 32, 0}, 100},
        {"no rate", PcmFormat(1, 16, 0), 100},
    };
    for (const auto &c : cases) {
        SOUND_OUTPUT_BUFFER b{};
        EXPECT_EQ(CreateOutputBuffer(&b, c.bytes, &c.format, nullptr, 0), -1) << c.what;
        // A refused creation leaves no memory behind and the record not valid, so there is nothing
        // to release.
        EXPECT_EQ(b.valid, 0) << c.what;
        EXPECT_EQ(b.memory, nullptr) << c.what;
    }
    SOUND_OUTPUT_BUFFER b = Make(100, PcmFormat(1, 8, 8000));
    EXPECT_EQ(CreateOutputBuffer(&b, 100, &kStereo16, nullptr, 0), -1) << "a valid record";
    // The length counts frames: 100 bytes of 8-bit mono are 100. The refused stereo format would
    // have given 25, so the old record was left as it was.
    EXPECT_EQ(b.length, 100);
    ReleaseOutputBuffer(&b);
}

// Levels are hundredths of a decibel: the gain is 10^(level / 2000), so -2000 gives 0.1. The pan
// factor is 1 - 10^(-|pan| / 2000) with the sign of the pan, so 5000 gives about 0.99684. The
// lowest level is a special case with gain 0; the formula's 0.00001 would miss the tolerance of
// 0.000001.
TEST_F(OwnMixedBuffer, GainAndPanFactorFollowTheLevels) {
    struct {
        int32_t volume, pan;
        float gain, panFactor;
    } cases[] = {
        {-10000, 0, 0.0f, 0.0f},
        {-20000, 0, 0.0f, 0.0f},
        {0, 0, 1.0f, 0.0f},
        {-2000, 0, 0.1f, 0.0f},
        {500, 0, 1.0f, 0.0f}, // a level above 0 never amplifies
        {0, 10000, 1.0f, 1.0f},
        {0, -10000, 1.0f, -1.0f},
        {0, 5000, 1.0f, float(1.0 - std::pow(10.0, -2.5))},
        {0, -5000, 1.0f, float(-(1.0 - std::pow(10.0, -2.5)))},
    };
    SOUND_OUTPUT_BUFFER b = Make(400, kStereo16);
    for (const auto &c : cases) {
        // The buffer is reused, so each case sets both values and nothing carries over from the
        // case before.
        SetOutputBufferPan(&b, c.pan);
        SetOutputBufferVolume(&b, 0, c.volume);
        EXPECT_NEAR(b.gain, c.gain, 1e-6) << c.volume << " " << c.pan;
        EXPECT_NEAR(b.panFactor, c.panFactor, 1e-6) << c.volume << " " << c.pan;
    }
    SetOutputBufferPan(&b, 10000);
    // The formula alone would give 0.99999 at the limit, so full pan has to be a case of its own.
    EXPECT_EQ(b.panFactor, 1.0f) << "exactly";
    ReleaseOutputBuffer(&b);
}

// In these cases the fold works out a level for each side, takes the louder one as the buffer's
// level, and takes right minus left as its pan. With pan3D -0.5 the left side is at -602 and the
// right at 0, which gives level 0 and pan 602.
TEST_F(OwnMixedBuffer, A3DBufferFoldsItsChannelsGainAndPanIntoOneLevel) {
    SOUND_OUTPUT_BUFFER b = Make(400, kStereo16, 1);
    struct {
        float gain3D, pan3D;
        int32_t pan;
        int32_t level, panValue; // what the fold gives, in hundredths of a decibel and pan units
    } cases[] = {
        {1.0f, 0.0f, 0, 0, 0},
        {0.5f, 0.0f, 0, -602, 0},     // 20 log10(0.5) = -6.02 dB on both sides
        {1.0f, -0.5f, 0, 0, 602},     // the left side 6.02 dB down: panned right
        {1.0f, 0.5f, 0, 0, -602},
        {0.0f, 0.0f, 0, -10000, 0},   // a gain of 0 is the lowest level
        {1.0f, 0.0f, 5000, 0, 5000},  // the buffer's own pan lowers the left side
    };
    for (const auto &c : cases) {
        // The fields are written straight into the record, so gain and pan factor stay as they
        // were until the refresh folds them.
        b.gain3D = c.gain3D;
        b.pan3D = c.pan3D;
        b.pan = c.pan;
        EXPECT_EQ(RefreshOutputBufferVolume(&b), 0);
        // Exact comparison works because the expected value goes through the same conversion. It
        // also requires the fold to arrive at the whole number, -602 and not -602.06.
        EXPECT_EQ(b.gain, SoundLevelToGain(c.level)) << c.gain3D << " " << c.pan3D << " " << c.pan;
        EXPECT_EQ(b.panFactor, SoundPanToFactor(c.panValue)) << c.gain3D << " " << c.pan3D << " " << c.pan;
    }
    ReleaseOutputBuffer(&b);
}

TEST_F(OwnMixedBuffer, LocksWrapAndNeverReachPastTheData) {
    SOUND_OUTPUT_BUFFER b = Make(8000, kStereo16);
    uint8_t *data = b.memory->data;
    // A range that passes the end comes back in two parts, the second starting at the first data
    // byte: 6000 + 4000 leaves 2000 bytes up to 8000 and 2000 from 0. In the last case 7998 + 4
    // passes the end by 2 bytes, yet only the 2 bytes before the end are given.
    struct {
        uint32_t offset, size;
        int result;
        ptrdiff_t at1;
        uint32_t bytes1;
        bool part2;
        uint32_t bytes2;
    } cases[] = {
        {6000, 4000, 0, 6000, 2000, true, 2000}, // wraps
        {0, 8000, 0, 0, 8000, false, 0},
        {1000, 2000, 0, 1000, 2000, false, 0},
        {8000, 4, -1, 0, 0, false, 0},           // starts at the end
        {9000, 4, -1, 0, 0, false, 0},           // past it
        {0, 8001, -1, 0, 0, false, 0},           // longer than the data
        {7998, 4, 0, 7998, 2, false, 0},         // not in whole frames: stops at the end
    };
    for (const auto &c : cases) {
        void *p1 = nullptr, *p2 = nullptr;
        // 77 is no expected count, so a second count of 0 proves that the call wrote it.
        uint32_t n1 = 77, n2 = 77;
        ASSERT_EQ(LockOutputBuffer(&b, c.offset, c.size, &p1, &n1, &p2, &n2), c.result) << c.offset << "+" << c.size;
        // A refused lock hands out no parts, so there is nothing to compare or unlock.
        if (c.result != 0) continue;
        EXPECT_EQ(static_cast<uint8_t *>(p1) - data, c.at1) << c.offset << "+" << c.size;
        EXPECT_EQ(n1, c.bytes1) << c.offset << "+" << c.size;
        EXPECT_EQ(p2 != nullptr, c.part2) << c.offset << "+" << c.size;
        if (c.part2) {
            EXPECT_EQ(p2, static_cast<void *>(data));
        }
        EXPECT_EQ(n2, c.bytes2) << c.offset << "+" << c.size;
        EXPECT_EQ(UnlockOutputBuffer(&b, p1, n1, p2, n2), 0);
    }
    ReleaseOutputBuffer(&b);
}

// Header, data and the optional second area share one allocation, which is why the count rises by
// just one and falls back when the last reference goes.
TEST_F(OwnMixedBuffer, WaveMemoryHeadersLieBeforeTheData) {
    if (sizeof(void *) == 8) {
        // 24 is not a multiple of 16, so a header on a 16-byte boundary needs at least 8 bytes of
        // padding before aligned data.
        EXPECT_EQ(sizeof(OUTPUT_BUFFER_MEMORY), 24u);
    }
    for (int second = 0; second < 2; ++second) {
        // Size 0 must still give a usable block. Sizes 1 and 100 end off a 16-byte boundary, so
        // the second area has to move up: data of 100 bytes puts it at offset 112 or later.
        for (uint32_t size : {0u, 1u, 100u, 4096u}) {
            const int before = GetLibAllocCount();
            OUTPUT_BUFFER_MEMORY *m = AllocSoundBufferMemory(size, second);
            ASSERT_NE(m, nullptr);
            const uint8_t *header = reinterpret_cast<const uint8_t *>(m);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(m->data) % 16, 0u);
            EXPECT_GE(m->data, header + sizeof *m) << "the data never lies over the header";
            EXPECT_EQ(m->size, size);
            EXPECT_EQ(m->refCount, 1);
            for (uint32_t i = 0; i < size; ++i) ASSERT_EQ(m->data[i], 0) << "zeroed";
            if (second) {
                EXPECT_EQ(reinterpret_cast<uintptr_t>(m->secondArea) % 16, 0u);
                EXPECT_GE(m->secondArea, m->data + size);
                // Index 2 x size is still inside, so the second area holds at least 2 x size + 1
                // bytes, which is one byte even for size 0.
                m->secondArea[2 * size] = 1; // the last byte of the second area (ASan checks the block)
            } else {
                EXPECT_EQ(m->secondArea, nullptr);
            }
            // The count goes 1, 2, 1, so this first release must not free the block.
            AddSoundBufferMemoryRef(m);
            ReleaseSoundBufferMemoryRef(m);
            EXPECT_EQ(GetLibAllocCount(), before + 1) << "one reference left";
            ReleaseSoundBufferMemoryRef(m);
            EXPECT_EQ(GetLibAllocCount(), before) << "the last reference frees the block";
        }
    }
}

TEST_F(OwnMixedBuffer, ADuplicateSharesTheWaveMemoryAndOutlivesItsSource) {
    // Taken before the source exists, so the comparison at the end covers everything both records
    // allocated.
    const int before = GetLibAllocCount();
    SOUND_OUTPUT_BUFFER source = Make(400, PcmFormat(1, 16, 44100));
    const std::vector<uint8_t> pcm = EncodePcm({100, 200, 300, 400}, 16);
    std::memcpy(source.memory->data, pcm.data(), pcm.size());
    SetOutputBufferPan(&source, 300);
    SOUND_OUTPUT_BUFFER copy{};
    ASSERT_EQ(DuplicateOutputBuffer(&copy, &source, 0), 0);
    EXPECT_EQ(copy.memory, source.memory);
    // One reference for each record; releasing the source takes away only its own.
    EXPECT_EQ(copy.memory->refCount, 2);
    EXPECT_EQ(copy.pan, 300) << "settings copied";
    EXPECT_EQ(copy.length, 200);
    ReleaseOutputBuffer(&source);
    EXPECT_EQ(copy.memory->refCount, 1);
    ASSERT_EQ(PlayOutputBuffer(&copy, 0), 0);
    // Capture returns two values per frame, so index 6 belongs to frame 3, the fourth sample
    // written above.
    const std::vector<double> out = Capture(4);
    EXPECT_EQ(out[0], 100);
    EXPECT_EQ(out[6], 400) << "the duplicate still plays the shared data";
    ReleaseOutputBuffer(&copy);
    EXPECT_EQ(GetLibAllocCount(), before) << "freed with the last release";
    SOUND_OUTPUT_BUFFER none{};
    EXPECT_EQ(DuplicateOutputBuffer(&none, &source, 0), -1) << "from a released buffer";
    EXPECT_EQ(DuplicateOutputBuffer(&none, nullptr, 0), -1);
}

// While no frequency has been set, the position is the device clock minus clockStart, in bytes:
// 300 frames x 2 = 600. After 2000 more frames, 2300 wraps at 2000 to frame 300, which is 600
// again.
TEST_F(OwnMixedBuffer, PlayPositionFollowsTheClockUntilAFrequencyIsSet) {
    SOUND_OUTPUT_BUFFER b = Make(4000, PcmFormat(1, 16, 44100)); // 2000 frames
    uint32_t play = 0, write = 0;
    ASSERT_EQ(PlayOutputBuffer(&b, 1), 0);
    Capture(300);
    EXPECT_EQ(GetOutputBufferPosition(&b, &play, &write), 0);
    EXPECT_EQ(play, 600u);
    EXPECT_EQ(write, 600u);
    Capture(2000);
    EXPECT_EQ(GetOutputBufferPosition(&b, &play, nullptr), 0);
    EXPECT_EQ(play, 600u) << "a looping buffer's clock position wraps";

    // Played again while it plays: the clock start stays, the loop flag changes.
    const int64_t start = b.clockStart;
    // Moves the clock on, so that a play which restarted the buffer would show up as a different
    // clockStart.
    Capture(100);
    ASSERT_EQ(PlayOutputBuffer(&b, 0), 0);
    EXPECT_EQ(b.clockStart, start);
    EXPECT_EQ(b.loop, 0);

    // This is the format's own rate, so the speed does not change, but setting it is enough to
    // switch the position over to the mixer's.
    EXPECT_EQ(SetOutputBufferFrequency(&b, 44100), 0);
    Capture(10);
    EXPECT_EQ(GetOutputBufferPosition(&b, &play, &write), 0);
    EXPECT_EQ(play, write) << "after a frequency was set: the mix position";
    ReleaseOutputBuffer(&b);
}

TEST_F(OwnMixedBuffer, APlayFromALaterPositionCountsFromBeforeTheStart) {
    // Played at frame 1000 right after the start: its frame 0 lies before the clock's start, and
    // the position still follows the clock.
    SOUND_OUTPUT_BUFFER b = Make(8000, PcmFormat(1, 16, 44100));
    ASSERT_EQ(SetOutputBufferPosition(&b, 2000), 0);
    ASSERT_EQ(PlayOutputBuffer(&b, 0), 0);
    // 2000 bytes are frame 1000 and the clock stands at 0, so the start is 0 - 1000. Ten frames
    // later the position is (10 + 1000) x 2 = 2020 bytes.
    EXPECT_EQ(b.clockStart, -1000);
    Capture(10);
    uint32_t play = 0;
    EXPECT_EQ(GetOutputBufferPosition(&b, &play, nullptr), 0);
    EXPECT_EQ(play, 2020u);
    ReleaseOutputBuffer(&b);
}

TEST_F(OwnMixedBuffer, AClockPositionOfAnotherRateIsInTheBuffersFrames) {
    SOUND_OUTPUT_BUFFER b = Make(4000, PcmFormat(1, 16, 22050));
    ASSERT_EQ(PlayOutputBuffer(&b, 0), 0);
    // 400 device frames at 44100 Hz last as long as 200 frames at 22050 Hz, and those are 400
    // bytes.
    Capture(400);
    uint32_t play = 0, write = 0;
    EXPECT_EQ(GetOutputBufferPosition(&b, &play, &write), 0);
    EXPECT_EQ(play, 400u) << "200 frames of 22050 Hz";
    EXPECT_EQ(write, 400u);
    // The 2000 frames of the buffer last 4000 device frames and 400 have passed, so this runs
    // beyond the end. The position reported is then the full length, a value that the position
    // setter would refuse.
    Capture(4000);
    EXPECT_EQ(GetOutputBufferPosition(&b, &play, &write), 0);
    EXPECT_EQ(b.playing, 0);
    EXPECT_EQ(play, 4000u) << "ended: the mix position, at the end";
    ReleaseOutputBuffer(&b);
}

TEST_F(OwnMixedBuffer, ThreeDSettersIgnoreTinyChangesAndWaitWhileStopped) {
    SOUND_OUTPUT_BUFFER flat = Make(400, kStereo16);
    const float p[3] = {1, 2, 3};
    EXPECT_EQ(SetOutputBuffer3DPosition(&flat, p), -1) << "not 3-D";
    EXPECT_EQ(SetOutputBuffer3DRadius(&flat, 2.0f), -1);
    ReleaseOutputBuffer(&flat);

    SOUND_OUTPUT_BUFFER b = Make(400, kStereo16, 1);
    EXPECT_EQ(b.dirty3D, 1) << "a new 3-D buffer waits for its first push";
    EXPECT_EQ(b.front3D[2], 1.0f);
    EXPECT_EQ(b.up3D[1], 1.0f);
    EXPECT_EQ(RefreshOutputBuffer3D(&b, 0), 0);
    EXPECT_EQ(b.dirty3D, 0);
    // Both signs are used, so the comparison has to look at the size of the change and not only at
    // increases.
    const float tiny[3] = {0.0009f, -0.0009f, 0.0009f};
    EXPECT_EQ(SetOutputBuffer3DPosition(&b, tiny), 0);
    EXPECT_EQ(b.position3D[0], 0.0f) << "ignored";
    EXPECT_EQ(b.dirty3D, 0);
    EXPECT_EQ(SetOutputBuffer3DPosition(&b, p), 0);
    EXPECT_EQ(b.position3D[2], 3.0f);
    // The new position is stored at once, but the flag stays set until something pushes the 3-D
    // values.
    EXPECT_EQ(b.dirty3D, 1) << "stopped: the push waits";
    ReleaseOutputBuffer(&b);
}

// ---- The back end's road -------------------------------------------------------------------------

TEST_F(ForwardedBuffer, EachOperationGoesToTheBackEnd) {
    SOUND_OUTPUT_BUFFER b{};
    ASSERT_EQ(CreateOutputBuffer(&b, 8000, &kStereo16, nullptr, 0), 0);
    // Drops the calls made by the creation, so that the first case sees only its own.
    RecordingBackEnd::Take();
    EXPECT_EQ(b.memory, nullptr) << "no own wave memory";
    EXPECT_NE(b.backEndObject, nullptr);
    // These are filled by some cases and used by later ones: Lock sets the pointers and counts
    // that Unlock passes back, and the values read are checked after the loop. The cases must keep
    // their order.
    void *p1, *p2;
    uint32_t n1, n2, play, write, hz;
    // Volume and pan reach the back end through the same call, so both expect "Volume". The
    // playing query answers 1 for yes and is turned into 0 to fit the common check.
    struct {
        const char *call;
        std::function<int()> operation;
    } cases[] = {
        {"Play", [&] { return PlayOutputBuffer(&b, 1); }},
        {"IsPlaying", [&] { return IsOutputBufferPlaying(&b) == 1 ? 0 : -1; }},
        {"Stop", [&] { return StopOutputBuffer(&b, 0); }},
        {"SetPosition", [&] { return SetOutputBufferPosition(&b, 400); }},
        {"GetPosition", [&] { return GetOutputBufferPosition(&b, &play, &write); }},
        {"SetFrequency", [&] { return SetOutputBufferFrequency(&b, 22050); }},
        {"GetFrequency", [&] { return GetOutputBufferFrequency(&b, &hz); }},
        {"Volume", [&] { return SetOutputBufferVolume(&b, 0, -100); }},
        {"Volume", [&] { return SetOutputBufferPan(&b, 100); }},
        {"Lock", [&] { return LockOutputBuffer(&b, 6000, 4000, &p1, &n1, &p2, &n2); }},
        {"Unlock", [&] { return UnlockOutputBuffer(&b, p1, n1, p2, n2); }},
    };
    for (auto &c : cases) {
        EXPECT_EQ(c.operation(), 0) << c.call;
        // Comparing the whole log shows that each operation makes exactly one back-end call.
        EXPECT_EQ(RecordingBackEnd::Take(), std::vector<std::string>{c.call}) << c.call;
    }
    EXPECT_EQ(play, 400u);
    EXPECT_EQ(hz, 22050u);
    EXPECT_EQ(n1, 2000u);
    EXPECT_EQ(n2, 2000u);
    EXPECT_EQ(SetOutputBufferPosition(&b, 8000), -1) << "refused before the back end is asked";
    EXPECT_TRUE(RecordingBackEnd::Take().empty());

    // A failing back end: -1, and the record keeps the value it stored first.
    RecordingBackEnd::failing = {"Volume", "SetFrequency", "Play"};
    // After a -1 the record and the back end may differ: the pan stays at 2500 although the back
    // end did not take it.
    EXPECT_EQ(SetOutputBufferPan(&b, 2500), -1);
    EXPECT_EQ(b.pan, 2500);
    EXPECT_EQ(SetOutputBufferFrequency(&b, 11025), -1);
    EXPECT_EQ(b.frequency, 11025);
    EXPECT_EQ(PlayOutputBuffer(&b, 1), -1);
    EXPECT_EQ(b.loop, 1);
    // The list is static, so it is emptied before the release, which has to succeed.
    RecordingBackEnd::failing.clear();
    RecordingBackEnd::Take();
    EXPECT_EQ(ReleaseOutputBuffer(&b), 0);
    EXPECT_EQ(RecordingBackEnd::Take(), std::vector<std::string>{"Release"});
}

TEST_F(ForwardedBuffer, FailedCreationsLeaveNothingBehind) {
    RecordingBackEnd::failing = {"Create"};
    SOUND_OUTPUT_BUFFER b{};
    EXPECT_EQ(CreateOutputBuffer(&b, 400, &kStereo16, nullptr, 0), -1);
    EXPECT_EQ(b.valid, 0);
    EXPECT_EQ(b.backEndObject, nullptr);

    // A 3-D set-up that fails gives back the device buffer made before it.
    RecordingBackEnd::failing = {"Init3D"};
    // Removes the failed Create of the first half from the log.
    RecordingBackEnd::Take();
    EXPECT_EQ(CreateOutputBuffer(&b, 400, &kStereo16, nullptr, 1), -1);
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(RecordingBackEnd::Take(), (std::vector<std::string>{"Create", "Init3D", "Release"}));
    EXPECT_EQ(b.valid, 0);
    EXPECT_EQ(b.backEndObject, nullptr);
}

// A setter stores the value, passes it on, then asks whether the buffer is playing. Only if it is
// does Refresh3D follow and the dirty flag clear; otherwise the flag keeps the push pending.
TEST_F(ForwardedBuffer, ThreeDChangesReachTheBackEndAndPushOnlyWhilePlaying) {
    SOUND_OUTPUT_BUFFER b{};
    ASSERT_EQ(CreateOutputBuffer(&b, 400, &kStereo16, nullptr, 1), 0);
    RecordingBackEnd::Take();
    const float tiny[3] = {0.0009f, 0.0009f, 0.0009f}, moved[3] = {5, 0, 0};
    EXPECT_EQ(SetOutputBuffer3DPosition(&b, tiny), 0);
    EXPECT_TRUE(RecordingBackEnd::Take().empty()) << "no back-end call for a tiny change";
    EXPECT_EQ(SetOutputBuffer3DPosition(&b, moved), 0);
    EXPECT_EQ(RecordingBackEnd::Take(), (std::vector<std::string>{"Position3D", "IsPlaying"})) << "stopped: no push";
    EXPECT_EQ(b.dirty3D, 1);
    PlayOutputBuffer(&b, 1);
    // Drops whatever the play itself sent, so the next check sees only the calls of the radius
    // change.
    RecordingBackEnd::Take();
    EXPECT_EQ(SetOutputBuffer3DRadius(&b, 20.0f), 0);
    EXPECT_EQ(RecordingBackEnd::Take(), (std::vector<std::string>{"Radius3D", "IsPlaying", "Refresh3D"}));
    EXPECT_EQ(b.dirty3D, 0);
    const float v[3] = {0, 1, 0};
    RecordingBackEnd::failing = {"Velocity3D"};
    EXPECT_EQ(SetOutputBuffer3DVelocity(&b, v), -1);
    EXPECT_EQ(b.velocity3D[1], 1.0f) << "stored before the back end was asked";
    ReleaseOutputBuffer(&b);
}
